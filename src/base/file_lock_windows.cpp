// The lock on Windows: LockFileEx on the whole of the lock file. The system releases a lock when
// the handle that holds it is closed, the holder's death included, so a killed process never
// leaves it taken.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "base/file_lock.h"
#include "base/wide_windows.h"

namespace base {
namespace {

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// A second handle of this process on the same file would wait for the first: the process keeps
// one handle per lock file and counts its holders, as the POSIX side does.
struct Holding {
  UniqueHandle handle;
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
        // Shared for reading, writing and deleting: the lock, not the sharing mode, is what
        // makes other processes wait, and a sharing violation would be a failure, not a wait.
        UniqueHandle h(::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (h.get() == INVALID_HANDLE_VALUE) {
          DWORD code = ::GetLastError();
          (void)h.release();
          if (code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT) return FileLock();
          return Fail("lock " + path + ": " + SystemErrorText(code));
        }
        OVERLAPPED at{};
        if (::LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at)) {
          registry.emplace(path, Holding{std::move(h), std::this_thread::get_id(), 1});
          return FileLock(path);
        }
        DWORD code = ::GetLastError();
        if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING)
          return Fail("lock " + path + ": " + SystemErrorText(code));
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
  // Closing the handle drops its lock.
  if (it != registry.end() && --it->second.holders == 0) registry.erase(it);
  path_.clear();
}

}  // namespace base
