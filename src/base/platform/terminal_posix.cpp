#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "base/platform/process_exit.h"
#include "base/platform/terminal.h"
#include "base/platform/unique_fd.h"

namespace base::platform {
namespace {

// Watches for the interrupt and termination signals while a hidden answer is read with the
// terminal's echo off. On such a signal the watcher thread puts the terminal back as it was and
// ends the process; without one, destroying the watcher stops the thread and gives the signals
// back to their usual handling. Both signals are blocked in the calling thread (and so in the
// watcher it starts) for the watcher's lifetime.
class InterruptWatcher {
 public:
  static Result<std::unique_ptr<InterruptWatcher>> Start(int terminalFd, const termios& saved) {
    auto w = std::unique_ptr<InterruptWatcher>(new InterruptWatcher(terminalFd, saved));
    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGINT);
    sigaddset(&watched, SIGTERM);
    if (int rc = pthread_sigmask(SIG_BLOCK, &watched, &w->oldMask_); rc != 0) return Fail(std::strerror(rc));
    w->maskBlocked_ = true;
    w->signalFd_ = signalfd(-1, &watched, SFD_CLOEXEC);
    if (w->signalFd_ < 0) return Fail(std::strerror(errno));
    if (::pipe(w->stopFds_) != 0) return Fail(std::strerror(errno));
    try {
      w->thread_ = std::thread([raw = w.get()] { raw->Watch(); });
    } catch (const std::system_error& e) {
      return Fail(e.what());
    }
    return w;
  }

  ~InterruptWatcher() {
    if (thread_.joinable()) {
      char stop = 1;
      (void)RetryOnInterrupt([&] { return ::write(stopFds_[1], &stop, 1); });
      thread_.join();
    }
    for (int fd : {signalFd_, stopFds_[0], stopFds_[1]})
      if (fd >= 0) ::close(fd);
    if (maskBlocked_) pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
  }

  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

 private:
  InterruptWatcher(int fd, const termios& saved) : terminalFd_(fd), saved_(saved) {}

  void Watch() {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFds_[0], POLLIN, 0}};
    for (;;) {
      if (RetryOnInterrupt([&] { return ::poll(fds, 2, -1); }) < 0) return;
      if (fds[0].revents & POLLIN) {
        signalfd_siginfo info;
        if (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
          ::tcsetattr(terminalFd_, TCSANOW, &saved_);
          // The main flow is blocked in the read: ending the process from here without running
          // destructors under its feet, after pushing out what has been written so far.
          ExitProcessNow(kInterruptExitStatus);
        }
      }
      if (fds[1].revents) return;
    }
  }

  int terminalFd_;
  termios saved_;
  sigset_t oldMask_{};
  bool maskBlocked_ = false;
  int signalFd_ = -1;
  int stopFds_[2] = {-1, -1};
  std::thread thread_;
};

// Puts the terminal back into the saved state when it goes out of scope.
class TerminalRestorer {
 public:
  TerminalRestorer(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  ~TerminalRestorer() { ::tcsetattr(fd_, TCSANOW, &saved_); }
  TerminalRestorer(const TerminalRestorer&) = delete;
  TerminalRestorer& operator=(const TerminalRestorer&) = delete;

 private:
  int fd_;
  termios saved_;
};

}  // namespace

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

Result<std::string> ReadHiddenLine() {
  const int fd = STDIN_FILENO;
  termios saved;
  if (::tcgetattr(fd, &saved) != 0) return Fail(std::strerror(errno));
  auto watcher = InterruptWatcher::Start(fd, saved);
  if (!watcher) return std::unexpected(watcher.error());
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  quiet.c_lflag |= ICANON | ISIG;
  quiet.c_iflag |= ICRNL;
  TerminalRestorer restorer(fd, saved);  // destroyed before the watcher stops
  if (::tcsetattr(fd, TCSANOW, &quiet) != 0) return Fail(std::strerror(errno));

  std::string line;
  for (;;) {
    char c = 0;
    ssize_t n = RetryOnInterrupt([&] { return ::read(fd, &c, 1); });
    if (n < 0) return Fail(std::strerror(errno));
    if (n == 0) return Fail("EOF");
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace base::platform
