// End-to-end helpers: run a real binary and look at everything it did, and run the loopback
// stand-in of the remote services.
//
//   support::TempDir dir;                                  // removed with its contents at scope end
//   auto started = support::StandIn::Start();              // build/ovralyn-standin on a free port
//   ASSERT_TRUE(started) << started.error().text;
//   support::StandIn& standin = **started;
//   support::RunOptions run;
//   run.argv = {support::BuildPath("ovra"), "publishbuildrecord", "--branch", "main"};
//   run.env = support::MinimalEnv({{"NIMBRA_CONFIG_HOME", dir.path()},
//                                  {"OVRA_BROKER_URL_PROD", standin.BaseURL()}});
//   run.cwd = dir.path();
//   support::RunResult r = support::Run(run);              // stdout, stderr, exit status
//   base::json::Value requests = standin.Requests("build"); // what the stand-in received
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace support {

// A fresh directory under $TMPDIR (or /tmp), removed recursively when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes `content` to path()/name (creating parent directories) and returns the full path.
  std::string Write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// The path of a built binary, e.g. BuildPath("ovra") is OVRA_BUILD_DIR/ovra.
std::string BuildPath(const std::string& name);

// A small environment for a child: PATH=/usr/bin:/bin, LANG=C.UTF-8, HOME=/nonexistent (tests
// that need a home pass their own), TZ=UTC, then `extra` (which overrides those).
std::map<std::string, std::string> MinimalEnv(const std::map<std::string, std::string>& extra = {});

struct RunOptions {
  std::vector<std::string> argv;          // argv[0] is the program path
  std::map<std::string, std::string> env;  // the child's whole environment (nothing is inherited)
  std::string cwd;                         // working directory; empty keeps the test's own
  std::string stdinText;                   // fed to standard input, which is then closed
  std::chrono::milliseconds timeout{std::chrono::seconds(120)};
};

struct RunResult {
  int exitStatus = -1;    // the exit status, or -1 when killed by a signal or not started
  int signal = 0;         // the terminating signal, 0 for a normal exit
  bool timedOut = false;  // killed with SIGKILL because the time limit passed
  std::string out;        // standard output
  std::string err;        // standard error (or the reason it could not start)
  long peakRssKiB = 0;    // the child's largest resident set in KiB (getrusage of the waited child)
};

// Starts the program, feeds `stdinText`, collects both output streams until the program exits,
// and kills it when the time limit passes. Never throws.
RunResult Run(const RunOptions& options);

// A running build/ovralyn-standin, stopped (SIGTERM, then SIGKILL after 10 s) when destroyed.
class StandIn {
 public:
  // Starts the stand-in with extra command-line options (see tools/standin/main.cpp, e.g.
  // {"--token", "Bearer abc"}, {"--answer", "gate=500"}) and waits for its "listening on" line.
  static base::Result<std::unique_ptr<StandIn>> Start(const std::vector<std::string>& args = {});
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT": the broker base URL (the service URLs hang below it).
  std::string BaseURL() const;
  // Every request received (kind, method, target, path, query, headers, body, json), oldest first.
  base::json::Value Requests() const;
  // Requests of one route kind: "discovery", "build", "deployment", "test", "gate", "sonar-task"...
  base::json::Value Requests(const std::string& kind) const;
  // The stored records (id, kind, toolchain, app, build, record).
  base::json::Value Records() const;
  // Forces the answer of a route kind: `status`, and `body` as the raw text when given.
  base::Result<> SetAnswer(const std::string& kind, int status, std::optional<std::string> body = std::nullopt) const;
  // The report-task file text for `projectKey` analysed by the SonarQube stand-in.
  std::string ReportTask(const std::string& projectKey) const;
  // Standard error of the stand-in so far (its diagnostics).
  std::string Log() const;
  // Stops the process; returns its exit status (0 for a clean stop).
  int Stop();

 private:
  StandIn() = default;
  base::json::Value GetJSON(const std::string& path) const;

  pid_t pid_ = -1;
  int port_ = 0;
  std::string logPath_;
};

}  // namespace support
