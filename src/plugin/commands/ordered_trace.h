// The trace of one file's work in a run of concurrent uploads (plugin/commands/concurrent_uploads.h),
// written in the order a one-at-a-time run writes it.
//
// Until the file's turn its entries are kept; from its turn on they go to a printer made from the
// trace setting when the first of them is written (a trace file is opened then, or its creation
// error written, at the point of the output where a one-at-a-time run makes its printer), kept
// ones first. A file whose turn has come when its work starts keeps nothing, however large its
// traced body. An entry written in pieces keeps at most `keepAtMost` bytes of them: a piece beyond
// that waits for the file's turn (or for the run to stop), and the entry then goes on straight to
// the trace. Entries come from the work's thread only; Release and Drop from other threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "sdk/trace/logger.h"

namespace ovra::commands {

class OrderedTrace final : public sdk::trace::Printer {
 public:
  // `setting` must outlive the trace.
  OrderedTrace(const std::string& setting, bool enabled, uint64_t keepAtMost)
      : setting_(setting), enabled_(enabled), keepAtMost_(keepAtMost) {}

  // The file's turn has come.
  void Release();
  // The run stops before the file's turn: what it kept and what it writes from now on are dropped,
  // as a one-at-a-time run would never have written them, and a piece waiting for the turn returns.
  void Drop();

  void Print(const std::vector<base::Arg>& values) override;
  void Printf(std::string_view format, const std::vector<base::Arg>& values) override;
  void Println(const std::vector<base::Arg>& values) override;
  bool Enabled() const override { return enabled_; }
  void BeginEntry() override;
  void WritePiece(std::string_view piece) override;
  void EndEntry() override;

 private:
  // One entry as the work wrote it, written again the same way.
  struct Entry {
    enum class Kind { Print, Printf, Println, Pieces };
    Kind kind;
    std::string text;  // Printf: the format; Pieces: the pieces joined
    std::vector<base::Arg> args;
  };

  void Add(Entry entry);
  void WriteKept();
  void GoThrough();
  void Write(const Entry& e);
  sdk::trace::Printer& Target();

  const std::string& setting_;
  const bool enabled_;
  const uint64_t keepAtMost_;
  std::mutex mu_;
  std::condition_variable turn_;  // released_ or dropped_ was set
  bool released_ = false;
  bool dropped_ = false;
  bool open_ = false;        // a kept entry is being written in pieces
  bool through_ = false;     // an entry is being written in pieces straight to the target
  uint64_t keptPieces_ = 0;  // bytes of pieces in kept_
  std::vector<Entry> kept_;
  std::shared_ptr<sdk::trace::Printer> target_;
};

}  // namespace ovra::commands
