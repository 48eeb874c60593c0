/*
 * Gives one thread at a time an exclusive lock on a file, using flock between processes and a
 * registry keyed by path within this one. Acquire makes each attempt under the registry mutex and
 * sleeps outside it until the deadline. The owning thread may acquire again, which adds a holder;
 * releasing the last holder erases the entry and closes its descriptor.
 */
#include "base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "base/unique_fd.h"

namespace base {
namespace {

// flock() belongs to an open file description, so a second open of the same file in this process
// would wait for the first: the process keeps one descriptor per lock file and counts its holders.
struct Holding {
  UniqueFd fd;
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

std::string Reason(int err) {
  std::string reason = std::strerror(err);
  if (reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z' && !(reason[1] >= 'A' && reason[1] <= 'Z')) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return reason;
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
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.get() < 0) {
          // Without permission to open or create the lock file, the call succeeds with an empty
          // FileLock, which holds nothing and has nothing to release.
          if (errno == EACCES || errno == EROFS || errno == EPERM) return FileLock();
          return Fail("lock " + path + ": " + Reason(errno));
        }
        // The attempt must not block: the registry mutex is held here, and Release needs it too.
        // After a failed attempt fd closes at the end of this block, and the next round opens the
        // file anew.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
          registry.emplace(path, Holding{std::move(fd), std::this_thread::get_id(), 1});
          return FileLock(path);
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return Fail("lock " + path + ": " + Reason(errno));
      }
    }
    auto now = std::chrono::steady_clock::now();
    // Checked after the attempt, so a wait of 0 still makes one try.
    if (now >= deadline) {
      auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(wait).count();
      char text[32];
      std::snprintf(text, sizeof text, "%g", seconds);
      return Fail("lock " + path + ": still held by another process after " + text + " s");
    }
    // Pauses run 1, 2, 4, 8, 16, 32 and then 50 ms, each cut to the time left before the deadline.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// Emptying the source's path keeps one holder from being released twice.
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
  // Closing the last descriptor of the open file description drops the lock.
  if (it != registry.end() && --it->second.holders == 0) registry.erase(it);
  // The empty path makes a later Release, such as the destructor's, return at once.
  path_.clear();
}

}  // namespace base
