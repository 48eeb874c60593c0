// The SonarQube collector: reads the report-task file a scanner leaves behind, waits on the
// SonarQube server until that analysis is processed, asks for its quality gate, ratings and open
// issues, and writes them as one compact summary file that the test record command uploads.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/client.h"
#include "base/json.h"
#include "base/platform/clock.h"
#include "base/result.h"
#include "plugin/ovra/context.h"
#include "plugin/ovra/env_reader.h"
#include "plugin/ovra/progress.h"
#include "sdk/cli/app.h"

namespace ovra {

// Properties of a report-task file, by key (case-sensitive).
using SQProperties = std::map<std::string, std::string>;

// Reads "key=value" lines: split at the first "=", key and value trimmed of white space; lines
// without "=" or with an empty key are skipped; a later key replaces an earlier one. Lines end at
// "\n" ("\r\n" too); the last needs no line end. A line longer than kMaxReportTaskLine bytes ends
// the reading there, keeping what was read before it.
class SQPropertiesReader {
 public:
  static constexpr size_t kMaxReportTaskLine = 65535;

  // Takes the next bytes of the file; ignored once the reading has ended.
  void Feed(std::string_view bytes);
  // Takes the last line when it has no line end; returns the properties.
  SQProperties Finish();
  // Whether a too-long line ended the reading, so the rest of the file need not be read.
  bool Stopped() const { return stopped_; }

 private:
  void TakeLine(std::string_view line);

  SQProperties props_;
  std::string line_;
  bool stopped_ = false;
};

SQProperties ParseReportTask(std::string_view text);

// One open issue as the summary keeps it.
struct CompactIssue {
  std::string Severity;
  std::string Project;
  std::string Component;
  std::string Type;
};

// The summary document.
struct SQPayload {
  base::json::Value QualityGate = base::json::Value::object();
  base::json::Value Ratings = base::json::Value::array();
  std::vector<CompactIssue> Issues;
};

// Compact JSON with the members in the order qualityGate, ratings, issues, and severity, project,
// component, type in each issue; the members of objects inside the quality gate and the ratings
// in ascending byte order; "<", ">" and "&" escaped as \u003c, \u003e, \u0026.
std::string EncodeSQPayload(const SQPayload& payload);

// "Basic " and the base64 form of token + ":" (the token is the user name, the password empty).
std::string SonarqubeAuthorization(std::string_view token);

// What a collection hands back: the summary file it wrote and the project's dashboard link.
struct SonarqubeData {
  std::string FileName;
  std::string DashboardURL;
};

// Pause between two polls of the analysis task.
inline constexpr std::chrono::seconds kSonarqubePollPause{5};
// The longest wait for the analysis, polls included: 25 pauses of 5 s unless OVRA_SONAR_WAIT
// says otherwise (whole seconds from 1 to 3600).
inline constexpr std::chrono::seconds kSonarqubeDefaultWait{125};
inline constexpr int kMaxSonarqubeWaitSeconds = 3600;
inline constexpr const char* kSonarqubeWaitVariable = "OVRA_SONAR_WAIT";

// The wait for the analysis: kSonarqubeDefaultWait when OVRA_SONAR_WAIT is undefined or empty,
// else its value, which must be a whole number of seconds from 1 to 3600 (digits only). The error
// text names the variable, the accepted range and the value found.
base::Result<std::chrono::seconds> SonarqubeWait(const EnvReader& env = base::platform::GetEnv);

// The collector's contacts with the outside world, replaceable in tests.
struct SonarqubeDeps {
  base::http::Client* client = nullptr;  // null: the process-wide one
  // The clock the wait is measured and paused on; null: the real one.
  base::platform::Clock* clock = nullptr;
  std::chrono::seconds wait = kSonarqubeDefaultWait;  // the longest wait for the analysis
  std::ostream* out = nullptr;                        // the issues URL line; null: standard output
  std::string directory;                              // where the summary goes; empty: the working directory
  ProgressLine* progress = nullptr;                   // shows the wait for the analysis; null: nothing shown
};
// Open issues are read in pages of this size, at most this many pages: the 10,000 results the
// server's search returns at most. Of a page only its first kSonarqubeIssuesPageSize issues are
// kept (a server may send more than it was asked for), and of all pages at most
// kSonarqubeMaxIssues, so that the memory a collection takes is bounded whatever the server sends.
inline constexpr int kSonarqubeIssuesPageSize = 250;
inline constexpr int kSonarqubeMaxIssuesPages = 40;
inline constexpr size_t kSonarqubeMaxIssues = 10000;

// Runs one collection from the report-task file at `reportTaskPath` with the SonarQube `token`.
// Every request goes through HTTPRequest with `ctx` (for its trace setting and its retries). The
// analysis task is polled every kSonarqubePollPause until it reports SUCCESS; the wait ends with
// the time-out error once deps.wait has passed since the first poll, each poll's own request time
// included: the wait has one deadline, and each poll's request carries it (Request::deadline). A
// poll that gets no answer when the wait ended while it ran is that time-out too, whatever limit
// ended the poll: the wait's deadline (told by its kind, kDeadlinePassed), or a shorter one of
// the client's that ran out after the wait had; only a poll that failed with time left is
// reported as its own failure. The open issues are
// read page by page (p=1, 2, ...), each page's URL printed as one line on deps.out before its
// request, until a page brings fewer than kSonarqubeIssuesPageSize issues, the issues read reach
// the answer's total (`paging.total`, else `total`), kSonarqubeMaxIssuesPages pages were read or
// kSonarqubeMaxIssues issues kept; the summary keeps the first kSonarqubeIssuesPageSize issues of
// a longer page, in the server's order, and builds nothing of the rest;
// an error on any page ends the collection as on the first. On success the
// summary file "SQData_" + projectKey + ".json" exists with mode 0644, written whole through a
// temporary file; FileName is its name (under deps.directory when one is given). On failure
// returns the error text the caller shows, and no summary file is written or changed.
// A project key holding "/", "\\" or a NUL byte, or being "." or "..", is refused before any
// request, since it would put the summary outside the working directory.
base::Result<SonarqubeData> CollectSonarqube(const std::string& reportTaskPath, std::string_view token,
                                             const Context& ctx, const SonarqubeDeps& deps = {});

// The collection for the test record command: the report-task path from the "filelocation" flag,
// the token from "sqtoken"; the wait is shown on `progress` when given.
base::Result<SonarqubeData> GetSonarqubeData(const sdk::cli::FlagView& flags, const Context& ctx,
                                             ProgressLine* progress = nullptr);

}  // namespace ovra
