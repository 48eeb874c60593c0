// Advisory locks on a lock file, so that processes sharing files take turns at read-modify-write.
// The kernel drops a lock when its holder dies, so a killed process never leaves it taken. Waits
// are bounded: a lock that cannot be had in time is an error naming the lock file, never a hang.
#pragma once

#include <chrono>
#include <string>

#include "base/result.h"

namespace base::platform {

class FileLock {
 public:
  // Takes the exclusive lock on `path` (created 0600 when missing; it is never removed, so every
  // process locks the same file), waiting up to `wait` for other holders. Reentrant within the
  // process: a thread that already holds the lock gets it again at once and it is released when
  // its last holder goes. Other threads of the process wait like other processes do. Where the
  // lock file cannot be created because the directory is not writable (no permission, a
  // read-only file system), the result holds no lock (Held() is false): nothing can be written
  // there, so there is nothing to guard. Errors: "lock PATH: reason", also for the wait running out.
  static Result<FileLock> Acquire(const std::string& path, std::chrono::milliseconds wait);

  bool Held() const { return !path_.empty(); }

  FileLock(FileLock&& o) noexcept;
  FileLock& operator=(FileLock&& o) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  FileLock() = default;
  explicit FileLock(std::string path) : path_(std::move(path)) {}
  void Release();

  std::string path_;  // empty when nothing is held: released, moved from, or not taken
};

}  // namespace base::platform
