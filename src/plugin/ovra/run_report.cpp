#include "plugin/ovra/run_report.h"

#include "base/format.h"
#include "base/json.h"
#include "base/platform/file.h"
#include "base/printable.h"
#include "base/rfc3339.h"
#include "plugin/ovra/settings.h"
#include "plugin/version.h"
#include "sdk/terminal/ui.h"

namespace ovra {
namespace {

using base::json::Value;

template <class T>
Value OrNull(const std::optional<T>& v) {
  return v ? Value(*v) : Value(nullptr);
}

Value OrNull(const std::string& text) { return text.empty() ? Value(nullptr) : Value(text); }

Value RecordValue(const ReportRecord& r) {
  Value counts = nullptr;
  if (r.counts && r.counts->junit) {
    counts = {{"errors", r.counts->errors},
              {"failures", r.counts->failures},
              {"skipped", r.counts->skipped},
              {"tests", r.counts->tests}};
  }
  return {
      {"kind", r.kind},
      {"file", OrNull(r.file)},
      {"artifact", OrNull(r.artifact)},
      {"type", OrNull(r.type)},
      {"bytes", OrNull(r.bytes)},
      {"sha256", OrNull(r.sha256)},
      {"counts", counts},
      {"outcome", r.outcome},
      {"http_status", OrNull(r.httpStatus)},
      {"message", OrNull(r.message)},
  };
}

}  // namespace

std::string SentOutcome(bool answered, int status) {
  if (!answered) return "failed";
  return status == 200 ? "stored" : "rejected";
}

RunReport::RunReport(std::string path, bool dryRun, std::string started)
    : path_(std::move(path)), dryRun_(dryRun), started_(std::move(started)) {}

void RunReport::SetCommand(std::string name, std::string application, std::string build, std::string policy) {
  command_ = std::move(name);
  application_ = std::move(application);
  build_ = std::move(build);
  if (command_ == "evaluategate") {
    gate_.emplace();
    if (!policy.empty()) gate_->policy = std::move(policy);
  }
}

std::string RunReport::Line(int exitStatus, const std::string& ended,
                            const std::optional<std::string>& firstFailure) const {
  Value records = Value::array();
  for (const ReportRecord& r : records_) records.push_back(RecordValue(r));
  Value gate = nullptr;
  if (gate_) {
    gate = {
        {"decision_id", OrNull(gate_->decisionID)}, {"outcome", gate_->outcome},
        {"policy", OrNull(gate_->policy)},          {"proceed", OrNull(gate_->proceed)},
        {"report_url", OrNull(gate_->reportURL)},
    };
  }
  // A command that ran failed when it printed a FAILED block: the first one is `firstFailure`.
  const char* outcome = !ran_ ? "not_run" : firstFailure ? "failed" : "ok";
  Value line = {
      {"schema", 1},
      {"plugin_version", base::Format("%d.%d.%d", kVersionMajor, kVersionMinor, kVersionPatch)},
      {"command", OrNull(command_)},
      {"application", OrNull(application_)},
      {"build", OrNull(build_)},
      {"toolchain", OrNull(toolchain_)},
      {"started", started_},
      {"ended", ended},
      {"dry_run", dryRun_},
      {"exit_status", exitStatus},
      {"outcome", outcome},
      {"message", OrNull(firstFailure)},
      {"records", records},
      {"gate", gate},
  };
  return base::json::Write(line) + "\n";
}

int RunReport::Write(int exitStatus) const {
  const std::string line = Line(exitStatus, base::rfc3339::Now(), sdk::terminal::FirstFailedReport());
  auto file = base::platform::OutputFile::OpenForAppend(path_);
  std::string reason;
  std::optional<std::string> refused;
  if (file && refusal_) {
    if (auto identity = file->Identity()) refused = refusal_(path_, *identity);
  }
  if (!file) {
    reason = file.error().reason;
  } else if (refused) {
    reason = *refused;
  } else if (!file->WriteAll(line)) {
    reason = "the line could not be written";
  } else if (auto closed = file->Close(); !closed) {
    reason = closed.error().text;
  } else {
    return exitStatus;
  }
  const std::string complaint =
      "ovra: cannot write the report file " + base::Printable(path_) + ": " + base::Printable(reason) + "\n";
  base::platform::OutputFile::StandardError().WriteAll(complaint);
  return settings::FailOnError() && exitStatus == 0 ? 1 : exitStatus;
}

}  // namespace ovra
