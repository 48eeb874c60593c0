#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/pty_child.h"

namespace support {

struct PtyChild::State {
  int master = -1, slave = -1, resultFd = -1;
  pid_t pid = -1;
  termios initial{};
};

PtyChild::PtyChild() : s_(std::make_unique<State>()) {}

PtyChild::~PtyChild() {
  // Wait sets pid to -1, so a child already waited for is not signalled here.
  if (s_->pid > 0) {
    ::kill(s_->pid, SIGKILL);
    Wait();
  }
  for (int fd : {s_->master, s_->slave, s_->resultFd})
    if (fd >= 0) ::close(fd);
}

bool PtyChild::Start(const std::function<std::string()>& body) {
  if (::openpty(&s_->master, &s_->slave, nullptr, nullptr, nullptr) != 0) return false;
  if (::tcgetattr(s_->slave, &s_->initial) != 0) return false;
  int fds[2];
  if (::pipe(fds) != 0) return false;
  // Unflushed stdio text would be copied into the child and could be printed twice.
  std::fflush(nullptr);
  s_->pid = ::fork();
  if (s_->pid < 0) return false;
  // The order matters: a process must lead a session, by setsid, before TIOCSCTTY can give it a
  // controlling terminal.
  if (s_->pid == 0) {
    ::close(s_->master);
    ::close(fds[0]);
    ::setsid();
    ::ioctl(s_->slave, TIOCSCTTY, 0);
    ::dup2(s_->slave, STDIN_FILENO);
    std::string result = body();
    (void)!::write(fds[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  s_->resultFd = fds[0];
  return true;
}

bool PtyChild::WaitForEchoOff() {
  // 20000 rounds with a 1 ms sleep each give at least 20 seconds.
  for (int i = 0; i < 20000; ++i) {
    termios now;
    if (::tcgetattr(s_->slave, &now) == 0 && !(now.c_lflag & ECHO)) return true;
    ::usleep(1000);
  }
  return false;
}

void PtyChild::Type(const std::string& keys) {
  ASSERT_EQ(::write(s_->master, keys.data(), keys.size()), ssize_t(keys.size()));
}

int PtyChild::Wait() {
  int status = 0;
  while (::waitpid(s_->pid, &status, 0) < 0 && errno == EINTR) {}
  s_->pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads to end of file, which can come because Start closed the parent's write end; it blocks
// while the child still holds its own.
std::string PtyChild::Result() {
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(s_->resultFd, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
  return out;
}

std::string PtyChild::Screen() {
  std::string out;
  char buf[256];
  pollfd p{s_->master, POLLIN, 0};
  // The zero timeout takes what is already there and returns instead of waiting for more.
  while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    ssize_t n = ::read(s_->master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

bool PtyChild::ModesAsAtStart() const {
  termios now;
  return ::tcgetattr(s_->slave, &now) == 0 && now.c_lflag == s_->initial.c_lflag;
}

bool PtyChild::EchoOn() const {
  termios now;
  return ::tcgetattr(s_->slave, &now) == 0 && (now.c_lflag & ECHO);
}

}  // namespace support
