// Limits the size of files this process may write, so that a save fails part-way as on a full
// disk; the limit binds root too. The earlier limit is restored when the object goes.
//
//   support::FileSizeLimit full(16);
//   if (!full.active()) GTEST_SKIP() << support::FileSizeLimit::kMissing;
// POSIX systems only (a resource limit); on Windows the object does nothing and is not active.
#pragma once

#include <cstdint>

namespace support {

class FileSizeLimit {
 public:
  static constexpr const char* kMissing = "Windows has no limit on the size of the files a process writes";

  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool active() const { return active_; }

 private:
  bool active_ = false;
  std::uint64_t oldSoft_ = 0;
  void (*oldHandler_)(int) = nullptr;
};

}  // namespace support
