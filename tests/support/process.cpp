#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "spawn/spawn.h"
#include "support/measured_run.h"

namespace support {

bool MakePipe(base::platform::UniqueFd& read, base::platform::UniqueFd& write) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read = base::platform::UniqueFd(fds[0]);
  write = base::platform::UniqueFd(fds[1]);
  return true;
}

base::Result<pid_t> Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                          const std::string& cwd, int in, int out, int err) {
  // The child starts with default signal dispositions and an empty mask, whatever the test did.
  return spawn::Start({.argv = argv, .env = env, .cwd = cwd, .in = in, .out = out, .err = err, .defaultSignals = true});
}

// Polls with WNOHANG every 5 ms, since waitpid has no time limit of its own. The child is checked
// before the clock, so even a deadline already past gets one look.
std::optional<int> WaitUntil(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return 0;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string BuildPath(const std::string& name) { return std::string(OVRA_BUILD_DIR) + "/" + name; }

std::map<std::string, std::string> MinimalEnv(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}, {"HOME", "/nonexistent"}, {"TZ", "UTC"}};
  // Assignment, unlike emplace, lets the caller's entries replace the defaults.
  for (const auto& [k, v] : extra) env[k] = v;
  return env;
}

RunResult Run(const RunOptions& options) { return RunMeasured(options).result; }

MeasuredRun RunMeasured(const RunOptions& options, bool stderrTerminal) {
  MeasuredRun measured;
  RunResult& result = measured.result;
  ::signal(SIGPIPE, SIG_IGN);  // a child that exits early must not kill the test writing its stdin
  base::platform::UniqueFd inR, inW, outR, outW, errR, errW;
  bool made = MakePipe(inR, inW) && MakePipe(outR, outW);
  if (made && stderrTerminal) {
    int master = -1, slave = -1;
    made = ::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0;
    if (made) {
      errR = base::platform::UniqueFd(master);
      errW = base::platform::UniqueFd(slave);
      ::fcntl(errR.get(), F_SETFD, FD_CLOEXEC);
      ::fcntl(errW.get(), F_SETFD, FD_CLOEXEC);
    }
  } else if (made) {
    made = MakePipe(errR, errW);
  }
  if (!made) {
    result.err = std::string("pipe: ") + std::strerror(errno);
    return measured;
  }
  auto pid = Spawn(options.argv, options.env, options.cwd, inR.get(), outW.get(), errW.get());
  if (!pid) {
    result.err = pid.error().text;
    return measured;
  }
  inR.Reset();
  outW.Reset();
  errW.Reset();
  ::fcntl(inW.get(), F_SETFL, O_NONBLOCK);
  if (options.stdinText.empty()) inW.Reset();

  const auto deadline = Clock::now() + options.timeout;
  size_t written = 0;
  char buf[65536];
  while (outR.get() >= 0 || errR.get() >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outR.get() >= 0) fds[outIdx = n++] = {outR.get(), POLLIN, 0};
    if (errR.get() >= 0) fds[errIdx = n++] = {errR.get(), POLLIN, 0};
    if (inW.get() >= 0) fds[inIdx = n++] = {inW.get(), POLLOUT, 0};
    int ready = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(left, 100)));
    if (ready < 0 && errno != EINTR) break;
    auto drain = [&](int idx, base::platform::UniqueFd& fd, std::string& into) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(fd.get(), buf, sizeof buf);
      if (got > 0) {
        into.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fd.Reset();
      }
    };
    const size_t before = result.out.size() + result.err.size();
    drain(outIdx, outR, result.out);
    drain(errIdx, errR, result.err);
    if (options.watch && result.out.size() + result.err.size() > before) options.watch(result);
    if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = ::write(inW.get(), options.stdinText.data() + written, options.stdinText.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      if (put < 0 && errno != EAGAIN && errno != EINTR) inW.Reset();
      if (written == options.stdinText.size()) inW.Reset();
    }
  }
  inW.Reset();
  auto status = WaitUntil(*pid, deadline);
  if (!status) {
    ::kill(*pid, SIGKILL);
    result.timedOut = true;
    status = WaitUntil(*pid, Clock::now() + std::chrono::seconds(10));
  }
  if (status && WIFEXITED(*status)) result.exitStatus = WEXITSTATUS(*status);
  if (status && WIFSIGNALED(*status)) result.signal = WTERMSIG(*status);
  return measured;
}

}  // namespace support
