// The loopback stand-in of the remote services (build/ovralyn-standin) as a test fixture.
//
//   auto started = support::StandIn::Start();              // on a free port
//   ASSERT_TRUE(started) << started.error().text;
//   support::StandIn& standin = **started;
//   ... point the program at standin.BaseURL() and run it (support/process.h) ...
//   base::json::Value requests = standin.Requests("build"); // what the stand-in received
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace support {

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
  // "http://127.0.0.1:PORT" ("https://" when it serves HTTPS): the broker base URL (the service
  // URLs hang below it).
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
  bool https_ = false;
  std::string logPath_;
};

}  // namespace support
