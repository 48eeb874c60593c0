// POSIX descriptors for the platform layer's *_posix.cpp files and the POSIX-only tools: the
// owner of a descriptor, and the one retry of a call that a signal cut short. Nothing else in the
// product includes this header; it goes through base/platform/file.h and base/platform/terminal.h
// instead.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace base::platform {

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

// Calls `call` until it does not fail with EINTR (a signal arrived before anything was done) and
// returns its last result; a system call's failure shows as a negative result with errno set.
template <class Call>
auto RetryOnInterrupt(Call call) {
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

}  // namespace base::platform
