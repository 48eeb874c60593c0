// The reports of publishtestrecord's uploads: what the work on one file tells the user, and how it
// is printed, the same whether the files go one at a time or several in flight
// (plugin/commands/concurrent_uploads.h).
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "plugin/ovra/run_report.h"
#include "sdk/terminal/ui.h"

namespace ovra::commands {

// What the work on one file tells the user: a failure report, or the success line of an upload.
struct UploadReport {
  enum class Kind { kFailed, kUploaded };
  Kind kind;
  // kFailed: the message of the FAILED block, as printed. kUploaded: the success line.
  std::string text;
  // The file's entry in the run's report, when one is kept.
  std::optional<ReportRecord> record;

  static UploadReport Failed(std::string message) { return {Kind::kFailed, std::move(message), std::nullopt}; }
  static UploadReport Uploaded(std::string line) { return {Kind::kUploaded, std::move(line), std::nullopt}; }
};

// Writes reports: a failure as UI::Failed with the message verbatim; an upload as its line on the
// plain output stream (no colour, no translation: pipelines read it), then UI::Ok. `beforePrint`,
// when given, runs before each report (it clears a progress line); `afterPrint` after it, in the
// same order (it adds the file to the run's report).
class ReportPrinter {
 public:
  ReportPrinter(sdk::terminal::UI& ui, std::ostream& out, std::function<void()> beforePrint = {},
                std::function<void(const UploadReport&)> afterPrint = {})
      : ui_(ui), out_(out), beforePrint_(std::move(beforePrint)), afterPrint_(std::move(afterPrint)) {}

  void Print(const UploadReport& report);

 private:
  sdk::terminal::UI& ui_;
  std::ostream& out_;
  std::function<void()> beforePrint_;
  std::function<void(const UploadReport&)> afterPrint_;
};

}  // namespace ovra::commands
