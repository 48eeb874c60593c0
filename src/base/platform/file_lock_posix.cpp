// The lock on POSIX systems: flock() on the lock file, which the kernel drops when the last
// descriptor of the open file goes, the holder's death included.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/platform/file_platform.h"
#include "base/platform/unique_fd.h"

namespace base::platform {
namespace {

std::string Reason(int err) {
  std::string reason = std::strerror(err);
  if (reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z' && !(reason[1] >= 'A' && reason[1] <= 'Z')) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return reason;
}

}  // namespace

LockAttempt TryLockFile(const std::string& path) {
  using Outcome = LockAttempt::Outcome;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) {
    if (errno == EACCES || errno == EROFS || errno == EPERM) return {Outcome::kUnwritable, -1, {}};
    return {Outcome::kFailed, -1, Reason(errno)};
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return {Outcome::kTaken, fd.release(), {}};
  if (errno != EWOULDBLOCK && errno != EINTR) return {Outcome::kFailed, -1, Reason(errno)};
  return {Outcome::kBusy, -1, {}};
}

void CloseLockFile(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

}  // namespace base::platform
