// Running a real binary and looking at everything it did: its output streams, its exit status
// and whether it had to be killed.
//
//   support::RunOptions run;
//   run.argv = {support::BuildPath("ovra"), "publishbuildrecord", "--branch", "main"};
//   run.env = support::MinimalEnv({{"NIMBRA_CONFIG_HOME", dir.str()}});
//   run.cwd = dir.str();
//   support::RunResult r = support::Run(run);              // stdout, stderr, exit status
//
// The loopback stand-in of the remote services is in support/standin.h, the throw-away directory
// in support/files.h.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/platform/unique_fd.h"
#include "base/result.h"

namespace support {

// The path of a built binary, e.g. BuildPath("ovra") is OVRA_BUILD_DIR/ovra.
std::string BuildPath(const std::string& name);

// A small environment for a child: PATH=/usr/bin:/bin, LANG=C.UTF-8, HOME=/nonexistent (tests
// that need a home pass their own), TZ=UTC, then `extra` (which overrides those).
std::map<std::string, std::string> MinimalEnv(const std::map<std::string, std::string>& extra = {});

struct RunResult {
  int exitStatus = -1;    // the exit status, or -1 when killed by a signal or not started
  int signal = 0;         // the terminating signal, 0 for a normal exit
  bool timedOut = false;  // killed with SIGKILL because the time limit passed
  std::string out;        // standard output
  std::string err;        // standard error (or the reason it could not start)
};

struct RunOptions {
  std::vector<std::string> argv;           // argv[0] is the program path
  std::map<std::string, std::string> env;  // the child's whole environment (nothing is inherited)
  std::string cwd;                         // working directory; empty keeps the test's own
  std::string stdinText;                   // fed to standard input, which is then closed
  std::chrono::milliseconds timeout{std::chrono::seconds(120)};
  // When set, called on the test's thread with the output so far (`out` and `err`) each time
  // more of it arrives: for a test that acts on what the program has shown while it runs.
  std::function<void(const RunResult& sofar)> watch{};
};

// Starts the program, feeds `stdinText`, collects both output streams until the program exits,
// and kills it when the time limit passes. Never throws.
RunResult Run(const RunOptions& options);

using Clock = std::chrono::steady_clock;

// The pieces Run is made of, for helpers that keep a child running (support/standin.h).
// A pipe whose ends close on exec; false (errno set) when none could be made.
bool MakePipe(base::platform::UniqueFd& read, base::platform::UniqueFd& write);
// Starts argv[0] with `in`, `out` and `err` as its descriptors 0, 1 and 2, the working directory
// `cwd` (empty: the test's own), exactly the environment `env`, default signal dispositions and
// an empty signal mask.
base::Result<pid_t> Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                          const std::string& cwd, int in, int out, int err);
// Waits for `pid` until `deadline`; returns the wait status, or nullopt when it is still running.
std::optional<int> WaitUntil(pid_t pid, Clock::time_point deadline);

}  // namespace support
