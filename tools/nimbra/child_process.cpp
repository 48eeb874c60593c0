#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "base/platform/unique_fd.h"
#include "spawn/spawn.h"

namespace nimbra {
namespace {

// The pointers borrow from `argv`, which must stay alive and unchanged while they are in use. The
// closing null marks the end of the list for spawn and exec.
std::vector<char*> CArgs(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::string Errno(int e) { return std::strerror(e); }

base::Result<Captured> RunCaptured(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                                   size_t maxOutput) {
  if (argv.empty()) return base::Fail("no program given");
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return base::Fail("cannot create a pipe: " + Errno(errno));
  base::platform::UniqueFd outRead(outPipe[0]), outWrite(outPipe[1]);
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return base::Fail("cannot create a pipe: " + Errno(errno));
  base::platform::UniqueFd errRead(errPipe[0]), errWrite(errPipe[1]);

  // Standard input /dev/null, the host's environment and signals.
  spawn::Child child;
  child.argv = argv;
  child.out = outWrite.get();
  child.err = errWrite.get();
  auto started = spawn::Start(child);
  if (!started) return std::unexpected(started.error());
  const pid_t pid = *started;
  outWrite.Reset();
  errWrite.Reset();

  Captured result;
  std::string failure;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool outOpen = true, errOpen = true;
  char buf[65536];
  while ((outOpen || errOpen) && failure.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      failure = "did not finish within " + std::to_string(limit.count() / 1000) + " s";
      break;
    }
    pollfd fds[2] = {{outOpen ? outRead.get() : -1, POLLIN, 0}, {errOpen ? errRead.get() : -1, POLLIN, 0}};
    int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = "cannot wait for output: " + Errno(errno);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        (i == 0 ? outOpen : errOpen) = false;
        continue;
      }
      std::string& sink = i == 0 ? result.out : result.err;
      sink.append(buf, static_cast<size_t>(got));
      if (sink.size() > maxOutput) failure = "wrote more than " + std::to_string(maxOutput) + " bytes";
    }
  }
  if (!failure.empty()) ::kill(pid, SIGKILL);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return base::Fail("cannot wait for " + argv[0] + ": " + Errno(errno));
  }
  if (!failure.empty()) return base::Fail(failure);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

base::Error ExecReplacing(const std::string& path, const std::vector<std::string>& argv) {
  // exec discards this process's memory, and unflushed output with it.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::vector<char*> args = CArgs(argv);
  ::execv(path.c_str(), args.data());
  return base::Error("cannot start " + path + ": " + Errno(errno));
}

}  // namespace nimbra
