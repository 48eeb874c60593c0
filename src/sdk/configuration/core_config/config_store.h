// The machinery shared by the host's two configuration files: a record loaded once, lazily, on
// first use, guarded by a reader/writer lock, written back whole after each change. Failures of
// the file go to the error handler given at creation, never to the caller of an operation.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "base/json.h"
#include "sdk/configuration/core_config/json_fields.h"
#include "sdk/configuration/core_config/records.h"
#include "sdk/configuration/disk_persistor.h"

namespace sdk::configuration::core_config {

// The raw document of a record as a storable value: an object written indented with its members
// in ascending name order.
class RawDocumentData final : public DataInterface {
 public:
  explicit RawDocumentData(const Value& raw) : raw_(raw) {}
  base::Result<std::string> Marshal() override { return base::json::Write(raw_, base::json::Style::Indented); }
  base::Result<> Unmarshal(std::string_view) override { return base::Fail("a raw document is only written"); }

 private:
  const Value& raw_;
};

// REQUIRES: Data is a DataInterface with a member `Value raw` (the raw document).
template <class Data>
class ConfigStore {
 public:
  ConfigStore(Data data, std::unique_ptr<Persistor> persistor, ErrorHandler onError)
      : initial_(data), data_(std::move(data)), persistor_(std::move(persistor)), onError_(std::move(onError)) {}

  // Runs `f` on the loaded record under the read side of the lock; returns what `f` returns.
  template <class F>
  auto Read(F&& f) const {
    std::shared_lock lock(lock_);
    ensureLoaded();
    return f(static_cast<const Data&>(data_));
  }

  // The record write step: `change`, then the raw document rebuilt from the record's own fields
  // (members the record does not know are dropped), then the record saved. A failed save goes to
  // the error handler; the change stays in memory either way. The whole step runs under the
  // storage's update lock, on the record as stored now: a file that another process changed since
  // it was loaded is read again first, so its change is kept. A lock that cannot be had or a file
  // that no longer reads goes to the error handler and nothing is written.
  template <class F>
  void Write(F&& change) {
    auto fileLock = persistor_->LockForUpdate();  // before the object's own lock, always
    if (!fileLock) return onError_(fileLock.error());
    std::unique_lock lock(lock_);
    ensureLoaded();
    if (!refresh()) return;
    change(data_);
    auto bytes = data_.Marshal();
    if (bytes) {
      auto parsed = ParseJSON(*bytes);
      if (parsed) {
        if (auto raw = RawDocument(*parsed)) data_.raw = std::move(*raw);
      }
    }
    if (auto r = persistor_->Save(data_); !r) onError_(r.error());
  }

  // The token write step: the field and the raw entry `member` set to `value`, then the raw
  // document saved instead of the record, so members unknown to the record survive.
  void WriteToken(const std::string& member, std::string Data::*field, const std::string& value) {
    auto fileLock = persistor_->LockForUpdate();
    if (!fileLock) return onError_(fileLock.error());
    std::unique_lock lock(lock_);
    ensureLoaded();
    if (!refresh()) return;
    data_.*field = value;
    data_.raw[member] = value;
    RawDocumentData raw(data_.raw);
    if (auto r = persistor_->Save(raw); !r) onError_(r.error());
  }

 private:
  // The first load runs once per object, even when several threads start at the same moment;
  // it is never retried after a failure.
  void ensureLoaded() const {
    std::call_once(initOnce_, [this] {
      if (auto r = persistor_->Load(data_); !r) onError_(r.error());
    });
  }

  // Reads the stored record again when it changed since it was loaded or saved: into a fresh copy
  // of the initial record, exactly as the first load did. False after a failed read, which has
  // gone to the error handler.
  bool refresh() {
    if (!persistor_->ChangedSinceLastUse()) return true;
    Data fresh = initial_;
    if (auto r = persistor_->Load(fresh); !r) {
      onError_(r.error());
      return false;
    }
    data_ = std::move(fresh);
    return true;
  }

  const Data initial_;
  mutable Data data_;
  std::unique_ptr<Persistor> persistor_;
  mutable std::once_flag initOnce_;
  mutable std::shared_mutex lock_;
  ErrorHandler onError_;
};

}  // namespace sdk::configuration::core_config
