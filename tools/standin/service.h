// The loopback stand-in for the remote services: the toolchain broker, the record store, the gate
// service and a SonarQube web API. It keeps every request it receives so that tests and the demo
// can look at the bytes that arrived, and answers in the shapes the commands rely on.
//
// Routes (BASE is http://127.0.0.1:PORT):
//   GET  /globalauth/toolchainids/TOOLCHAIN         discovery: "service_urls" pointing at BASE/dlms,
//                                                   BASE/gate, BASE (lyrabroker), BASE/cfapi,
//                                                   BASE/console, and "envid"
//   POST /dlms/v3/toolchainids/T/buildartifacts/APP/builds                       build record
//   POST /dlms/v3/toolchainids/T/buildartifacts/APP/builds/BUILD/deployments     deployment record
//   POST /dlms/v3/toolchainids/T/buildartifacts/APP/builds/BUILD/results         test record
//   POST /gate/api/v5/toolchainids/T/buildartifacts/APP/builds/BUILD/policies/P/decisions
//   GET  /sonar/api/ce/task?id=ID, /sonar/api/qualitygates/project_status, /sonar/api/measures/component,
//        /sonar/api/issues/search                  SonarQube web API
// Control routes (never recorded):
//   GET  /_standin/requests   every request received, oldest first (JSON array)
//   GET  /_standin/records    the stored records (JSON array)
//   GET  /_standin/sonar/report-task?projectKey=K   a scanner report-task file for this server
//   POST /_standin/answers    {"kind": K, "status": N, "body": "raw text", "location": "URL",
//                             "times": T} forces the answer of a route kind, for its next T
//                             requests when "times" is above 0 (then the usual answers again),
//                             else until changed; status 0 clears it. DELETE clears all.
//   POST /_standin/reset      forgets requests, records (not the journal) and forced answers
//   POST /_standin/shutdown   stops the server
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace loopback {
class HttpServer;
}

namespace standin {

// Route kinds, as used in requests, forced answers and records.
inline constexpr const char* kKinds[] = {"discovery",  "build",      "deployment",     "test",        "gate",
                                         "sonar-task", "sonar-gate", "sonar-measures", "sonar-issues"};

struct ForcedAnswer {
  int status = 200;
  std::optional<std::string> body;  // raw text; a JSON error object when absent
  std::string location;             // a Location header when not empty (a redirect)
  int times = 0;                    // above 0: answers that many requests, then is cleared
};

struct Settings {
  std::string envid = "standin-env";
  // When set, the only Authorization value the service routes accept; otherwise any non-empty value.
  std::optional<std::string> token;
  // When set, SonarQube routes require "Basic " + base64(token + ":").
  std::optional<std::string> sonarToken;
  std::string journal;  // JSON-lines file of stored records; empty for none
  int sonarPolls = 0;   // task polls answered IN_PROGRESS before SUCCESS
  std::string sonarGate = "OK";
  int sonarIssues = 2;
  // Issues per page whatever `ps` asks (a server that ignores the page size); 0: as asked.
  int sonarPageSize = 0;
  std::map<std::string, ForcedAnswer> answers;
};

// A test record fails the gate when its decoded contents report failures: JUnit-style XML with a
// failures or errors count above zero or a <failure>/<error> element; JSON with a "qualityGate"
// whose "status" is "ERROR", a number "failures"/"failed" above zero, or a "status" of
// fail/failed/failure/error (any case). Other contents (text, unknown shapes) pass.
bool TestRecordFailed(const base::json::Value& record);

class Service {
 public:
  explicit Service(Settings settings);
  // Reads records kept in the journal by earlier runs; a malformed line is reported and skipped.
  base::Result<> LoadJournal();
  // Installs every route on `server`; `baseURL` is "http://127.0.0.1:PORT"; `stop` ends the server.
  void Install(loopback::HttpServer& server, std::string baseURL, std::function<void()> stop);
  // The report-task file text for a project analysed by this server.
  std::string ReportTask(const std::string& projectKey) const;

 private:
  struct Answer {
    int status;
    std::string body;
    std::string location{};
  };
  // Bodies are kept once, as received, and shared by the request log and the record store; their
  // JSON values are built only when someone asks (the control routes, the gate). A record of
  // hundreds of megabytes then costs its bytes once, not a text and two trees.
  using Body = std::shared_ptr<const std::string>;
  struct Received {
    base::json::Value entry;  // the log entry without "body" and "json"
    Body body;
    base::json::Value Full() const;
  };
  struct Stored {
    base::json::Value entry;  // id, kind, toolchain, app, build; also "record" when `text` is null
    Body text;                // the record as received
    base::json::Value Full() const;
  };

  Answer Route(const std::string& method, const std::string& target, const std::map<std::string, std::string>& headers,
               Body body);
  Answer Discovery(const std::string& toolchain);
  Answer Record(const std::string& kind, const std::string& toolchain, const std::string& app, const std::string& build,
                const Body& body, const std::string& contentType);
  Answer Gate(const std::string& toolchain, const std::string& app, const std::string& build, const std::string& policy,
              const std::string& query);
  Answer Sonar(const std::string& kind, const std::map<std::string, std::vector<std::string>>& query);
  void Store(Stored record);

  Settings settings_;
  std::string base_;
  mutable std::mutex mu_;
  std::vector<Received> requests_;
  std::vector<Stored> records_;
  std::map<std::string, int> taskPolls_;
  int64_t seq_ = 0;
};

}  // namespace standin
