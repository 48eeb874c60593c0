// Ownership of a file descriptor: closed when the owner goes, unless released first.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace base {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes `fd`; a negative value owns nothing (the failed result of open and friends).
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  // Gives the descriptor up without closing it, for a caller that must see the result of close.
  int release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Opens `path` for reading (close-on-exec) without waiting for a writer: a named pipe nobody
// writes to would otherwise hold open() forever; this way it reads as empty. Reads block as usual
// afterwards, so a pipe that has a writer is read to its end. Check get() < 0 and errno on failure.
inline UniqueFd OpenForReading(const char* path) {
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() >= 0) {
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags != -1) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

}  // namespace base
