// The run's own record for a pipeline (OVRA_REPORT_FILE): one JSON line per command run, built as
// the run goes and written once when the process ends.
//
// The run driver makes the report when a file is named and hands it to the commands through the
// run context; each command adds its records where it prints their outcome, and the gate its
// decision. Nothing here prints: a command prints the same with the report on or off. The line
// holds no token, Authorization value, record body or file contents: only names, sizes, digests,
// counts, statuses and the failure texts that were printed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/platform/file.h"
#include "base/xml_check.h"

namespace ovra {

// One record a command attempted, in the order attempted.
struct ReportRecord {
  std::string kind;                           // "build", "deployment" or "test"
  std::optional<std::string> file;            // tests: the path as selected
  std::optional<std::string> artifact;        // tests: the test_artifact sent
  std::optional<std::string> type;            // tests: the lifecycle stage
  std::optional<uint64_t> bytes;              // tests: the size of the bytes read
  std::optional<std::string> sha256;          // tests: their digest, lowercase hex
  std::optional<base::XmlTestCounts> counts;  // a JUnit file that passed the XML check
  std::string outcome = "skipped";            // "stored", "rejected", "failed" or "skipped"
  std::optional<int> httpStatus;              // the status of the answer, when one came
  std::optional<std::string> message;         // the text printed for this record's failure
};

// What the gate said.
struct GateReport {
  std::optional<std::string> decisionID;
  std::string outcome = "unavailable";  // "proceed", "stop", "unavailable" or "skipped"
  std::optional<std::string> policy;
  std::optional<bool> proceed;
  std::optional<std::string> reportURL;  // the link the banner printed
};

// The outcome of a record sent: "stored" for 200, "rejected" for another status, "failed" when
// no usable answer came (`answered` false).
std::string SentOutcome(bool answered, int status);

class RunReport {
 public:
  // `path`: the file the line is appended to. `started`: the run's start, RFC 3339.
  RunReport(std::string path, bool dryRun, std::string started);

  // The command the command line names (its full name), and its -L, -N and (gate) --policy as
  // given; empty texts are absent. Called before the checks that come before the command.
  void SetCommand(std::string name, std::string application, std::string build, std::string policy);
  // Whether the command itself ran: set when its action starts, cleared again when a usage error
  // (a missing required flag) stops it.
  void SetRan(bool ran) { ran_ = ran; }
  bool Ran() const { return ran_; }
  void SetToolchain(std::string toolchain) { toolchain_ = std::move(toolchain); }

  // Adds a record after those added before. From the run's main flow only.
  void Add(ReportRecord record) { records_.push_back(std::move(record)); }
  // The gate's part; present from SetCommand("evaluategate", ...) on, else null.
  GateReport* Gate() { return gate_ ? &*gate_ : nullptr; }

  // The line for a run that ends with `exitStatus` at `ended` (RFC 3339); `firstFailure` is the
  // message of the run's first FAILED block, if any (a command that ran and printed one failed).
  // Compact JSON, members in ascending byte order, "\n" at the end.
  std::string Line(int exitStatus, const std::string& ended, const std::optional<std::string>& firstFailure) const;

  // Appends the line with one write (the file created with mode 0600 when missing). When that
  // fails: "ovra: cannot write the report file PATH: REASON" on standard error, and with
  // OVRA_FAIL_ON_ERROR on a status 0 becomes 1. Returns the status to exit with.
  int Write(int exitStatus) const;

  const std::string& Path() const { return path_; }

  // Why the file that the report path opened (`opened`, its identity) may take no line, as the
  // REASON of the complaint; nothing when it may. Checked on the opened file, not on the name.
  // The plug-in refuses the host's own files, as it does for the trace.
  using FileRefusal =
      std::function<std::optional<std::string>(const std::string& path, const base::platform::FileIdentity& opened)>;
  void SetRefusal(FileRefusal refusal) { refusal_ = std::move(refusal); }

 private:
  std::string path_;
  FileRefusal refusal_;
  bool dryRun_;
  std::string started_;
  std::string command_;
  std::string application_;
  std::string build_;
  std::string toolchain_;
  bool ran_ = false;
  std::vector<ReportRecord> records_;
  std::optional<GateReport> gate_;
};

}  // namespace ovra
