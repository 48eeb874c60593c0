#include "base/platform/file_lock.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "base/platform/file_platform.h"

namespace base::platform {
namespace {

// An open lock file whose lock this process holds; closing it drops the lock.
class OpenLockFile {
 public:
  explicit OpenLockFile(std::intptr_t handle) : handle_(handle) {}
  OpenLockFile(OpenLockFile&& o) noexcept : handle_(std::exchange(o.handle_, -1)) {}
  OpenLockFile& operator=(OpenLockFile&&) = delete;
  ~OpenLockFile() {
    if (handle_ != -1) platform::CloseLockFile(handle_);
  }

 private:
  std::intptr_t handle_;
};

// The lock belongs to an open file (a descriptor's open file description, a handle), so a second
// open of the same file in this process would wait for the first: the process keeps one open
// lock file per path and counts its holders.
struct Holding {
  OpenLockFile file;
  std::thread::id owner;
  int holders = 0;
};

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, Holding>& Registry() {
  static std::map<std::string, Holding> held;
  return held;
}

}  // namespace

Result<FileLock> FileLock::Acquire(const std::string& path, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    {
      std::lock_guard guard(RegistryMutex());
      auto& registry = Registry();
      auto it = registry.find(path);
      if (it != registry.end() && it->second.owner == std::this_thread::get_id()) {
        ++it->second.holders;
        return FileLock(path);
      }
      if (it == registry.end()) {
        platform::LockAttempt attempt = platform::TryLockFile(path);
        switch (attempt.outcome) {
          case platform::LockAttempt::Outcome::kTaken:
            registry.emplace(path, Holding{OpenLockFile(attempt.handle), std::this_thread::get_id(), 1});
            return FileLock(path);
          case platform::LockAttempt::Outcome::kUnwritable: return FileLock();
          case platform::LockAttempt::Outcome::kFailed: return Fail("lock " + path + ": " + attempt.reason);
          case platform::LockAttempt::Outcome::kBusy: break;
        }
      }
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(wait).count();
      char text[32];
      std::snprintf(text, sizeof text, "%g", seconds);
      return Fail("lock " + path + ": still held by another process after " + text + " s");
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

FileLock::FileLock(FileLock&& o) noexcept : path_(std::exchange(o.path_, {})) {}

FileLock& FileLock::operator=(FileLock&& o) noexcept {
  if (this != &o) {
    Release();
    path_ = std::exchange(o.path_, {});
  }
  return *this;
}

FileLock::~FileLock() { Release(); }

void FileLock::Release() {
  if (path_.empty()) return;
  std::lock_guard guard(RegistryMutex());
  auto& registry = Registry();
  auto it = registry.find(path_);
  if (it != registry.end() && --it->second.holders == 0) registry.erase(it);
  path_.clear();
}

}  // namespace base::platform
