#include <utility>

#include "base/file_lock.h"

namespace base {

// Not yet on Windows: no lock is taken (Held() is false), so saves there run as before the lock
// existed.
Result<FileLock> FileLock::Acquire(const std::string&, std::chrono::milliseconds) { return FileLock(); }

FileLock::FileLock(FileLock&& o) noexcept : path_(std::exchange(o.path_, {})) {}

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) path_ = std::exchange(o.path_, {});
  return *this;
}

FileLock::~FileLock() { Release(); }

void FileLock::Release() { path_.clear(); }

}  // namespace base
