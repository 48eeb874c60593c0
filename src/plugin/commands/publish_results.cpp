#include "plugin/commands/publish_results.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include "base/format.h"
#include "base/glob.h"
#include "base/json_validity.h"
#include "base/path.h"
#include "base/platform/file.h"
#include "base/platform/path_text.h"
#include "base/printable.h"
#include "base/sha256.h"
#include "base/url.h"
#include "base/xml_check.h"
#include "plugin/commands/concurrent_uploads.h"
#include "plugin/commands/host_files.h"
#include "plugin/commands/record_url.h"
#include "plugin/commands/results_record_body.h"
#include "plugin/ovra/deploy_defaults.h"
#include "plugin/ovra/environment.h"
#include "plugin/ovra/http_request.h"
#include "plugin/ovra/progress.h"
#include "plugin/ovra/retry.h"
#include "plugin/ovra/run_report.h"
#include "plugin/ovra/settings.h"
#include "sdk/trace/logger.h"

namespace ovra::commands {
namespace {

// The media type by the extension of the last path element (from its last "."), case-sensitive.
base::Result<std::string> getMimeType(std::string_view path) {
  const std::string_view ext = base::Extension(path);
  if (ext == ".json") return "application/json";
  if (ext == ".xml") return "application/xml";
  if (ext == ".info") return "text/plain";
  return base::Fail("Unsupported file extension");
}

// The selection with each directory in it replaced, in place, by the files directly inside it
// whose extensions the command accepts, in byte order of their names. A directory that cannot be
// read is reported (and `unreadable` set) and contributes nothing.
std::vector<std::string> ExpandDirectories(const std::vector<std::string>& selected, sdk::terminal::UI& ui,
                                           bool& unreadable) {
  std::vector<std::string> files;
  for (const std::string& path : selected) {
    if (!base::IsDirectory(path)) {
      files.push_back(path);
      continue;
    }
    auto names = base::RegularFilesIn(path);
    if (!names) {
      ui.Failed("Failed to read the file(s) from %s Error: %s",
                {base::Printable(path), base::Printable(names.error().text)});
      unreadable = true;
      continue;
    }
    // A directory written with a trailing separator ("results\" on Windows) keeps it as written.
    const std::string prefix = !path.empty() && base::IsPathSeparator(path.back()) ? path : path + "/";
    for (const std::string& name : *names) {
      if (getMimeType(name)) files.push_back(prefix + name);
    }
  }
  return files;
}

// Types whose records never carry an environment name (exact comparison).
bool TypeWithoutEnvironment(std::string_view type) {
  return type == "unittest" || type == "code" || type == "staticsecurityscan" || type == "sonarqube";
}

}  // namespace

base::Result<> PublishTestRecords(sdk::cli::FlagView& flags, Context& context, const TestRecordDeps& deps) {
  sdk::terminal::UI& ui = *deps.ui;
  std::ostream& out = *deps.out;
  context.LogicalAppName = flags.String("logicalappname");
  context.BuildNumber = flags.String("buildnumber");
  const std::string type = flags.String("type");

  std::vector<std::string> files;
  if (type == "sonarqube") {
    if (flags.String("sqtoken").empty()) {
      ui.Failed("ovra: publishtestrecord failed, sqtoken flag required for type=sonarqube");
      return {};
    }
    auto data = deps.sonarqube ? deps.sonarqube(flags, context) : GetSonarqubeData(flags, context, deps.progress);
    if (!data) {
      ui.Failed("ovra: publishtestrecord failed, error: %s", {base::Printable(data.error().text)});
      return {};
    }
    files.push_back(data->FileName);
    (void)flags.Set("drilldownurl", data->DashboardURL);  // a defined text flag: cannot fail
  } else {
    const std::string pattern = flags.String("filelocation");
    auto matched = base::Glob(pattern);
    if (!matched) {
      ui.Failed("Failed to read the file(s) from %s Error: %s",
                {base::Printable(pattern), base::Printable(matched.error().text)});
      return {};
    }
    bool unreadable = false;
    files = ExpandDirectories(*matched, ui, unreadable);
    if (files.empty()) {
      // An unreadable directory has been reported already; nothing else was found.
      if (!unreadable) ui.Failed("No file(s) found at specified file location %s", {base::Printable(pattern)});
      return {};
    }
  }

  const std::string env = flags.String("env");
  const std::string drilldown = flags.String("drilldownurl");
  base::http::Client& shared = deps.client ? *deps.client : base::http::ProcessClient();
  ProgressLine noLine(nullptr, false);
  UploadProgress progress(deps.progress ? *deps.progress : noLine);
  const HostFiles hostFiles = HostFiles::Find();
  // One URL for every file; a record-store URL that does not parse is still reported per file,
  // after that file's own checks.
  auto dlms = base::url::Parse(context.DlmsURL);
  const std::string url =
      dlms ? commands::AppendPath(*dlms, "/v3" + commands::ArtifactPath(context.ToolchainID, context.LogicalAppName) +
                                             "/" + RecordSegment(context.BuildNumber) + "/results")
           : std::string();
  // One file's record, from reading to the report. With several uploads in flight this runs on
  // worker threads.
  const UploadOne upload = [&](const std::string& path, base::http::Client& client,
                               sdk::trace::Printer& trace) -> UploadReport {
    // File names are printed with their control characters escaped, so that a name cannot forge
    // a line of output or drive the terminal.
    const std::string shown = base::Printable(path);
    // The file's entry in the run's report: what was read of it and how its record ended. Its size,
    // digest and test counts are made only for a report.
    const bool reporting = context.Report != nullptr;
    ReportRecord entry;
    entry.kind = "test";
    entry.file = path;
    entry.artifact = base::BaseName(path);
    entry.type = type;
    auto ended = [&](UploadReport report, std::string outcome, std::optional<int> status = std::nullopt) {
      if (reporting) {
        entry.outcome = std::move(outcome);
        entry.httpStatus = status;
        if (report.kind == UploadReport::Kind::kFailed) entry.message = report.text;
        report.record = std::move(entry);
      }
      return report;
    };
    auto failed = [&](std::string_view format, const std::vector<base::Arg>& args) {
      return ended(UploadReport::Failed(base::Sprintf(format, args)), "skipped");
    };
    TestRecordFields fields;
    fields.Timestamp = base::rfc3339::Now(deps.clock);
    fields.LifecycleStage = type;
    if (!env.empty() && !TypeWithoutEnvironment(type)) fields.EnvironmentName = env;
    fields.DrilldownURL = drilldown;
    fields.TestArtifact = base::BaseName(path);

    auto readFailed = [&](const base::FileError& error) {
      std::string reason = error.Text();
      if (error.kind == base::FileError::Kind::kTooLarge)
        reason += std::string(" (") + settings::kMaxResultFileBytes + ")";
      return failed("Failed to read the file %s Error: %s", {shown, base::Printable(reason)});
    };
    // The checks are made on the file opened, not on its name, which may be swapped for a link to
    // the host's files between a check and the open.
    auto file = base::InputFile::Open(path);
    if (!file) return readFailed(file.error());
    // Something without an identity (a device or pipe on Windows) is none of the host's files,
    // which are files on disk; its name is still checked.
    auto opened = file->Identity();
    if (auto owner = opened ? hostFiles.Owner(path, *opened) : hostFiles.Owner(path)) {
      return failed("ovra: The specified file: %s is the host's own file %s, which holds its login. File ignored.",
                    {shown, base::Printable(*owner)});
    }
    // What would fail the reading before its first byte is reported as such; a file of a format
    // that is not taken is then refused without reading it.
    if (auto checked = base::CheckBeforeReading(*file, deps.maxFileBytes); !checked) return readFailed(checked.error());
    auto mime = getMimeType(path);
    if (!mime) return failed("The format(mime) of the file %s is not supported", {shown});
    fields.ContentsType = *mime;
    const bool xml = *mime == "application/xml";
    const bool json = *mime == "application/json";
    auto regular = file->IsRegular();
    if (!regular) return readFailed(regular.error());
    // The check, fed the file in pieces; its first error is the verdict.
    base::XmlTestCounts counts;
    std::optional<base::XmlStreamCheck> xmlCheck;
    std::optional<base::JsonStreamCheck> jsonCheck;
    if (xml) xmlCheck.emplace(reporting ? &counts : nullptr);
    if (json) jsonCheck.emplace();
    bool valid = true;
    std::optional<base::Sha256Stream> digest;
    if (reporting) digest.emplace();
    auto take = [&](std::string_view piece) {
      if (digest) digest->Update(piece);
      if (!valid) return;
      if (xmlCheck) valid = bool(xmlCheck->Feed(piece));
      if (jsonCheck) valid = bool(jsonCheck->Feed(piece));
    };
    // A regular file is read here once to be checked, and again from the same open file as its
    // record is sent, each piece checked against what this reading found (FileRecordBody): it is
    // never held whole. What has no size and cannot be read twice (a pipe) is read whole, and
    // sent from memory.
    uint64_t size = 0;
    base::http::BodyStream body;
    std::shared_ptr<base::FileBytes> held;
    if (*regular) {
      FilePlan plan;
      auto read = base::ReadInChunks(*file, kFileChunk, deps.maxFileBytes, [&](std::string_view piece) {
        plan.Add(piece);
        take(piece);
      });
      if (!read) return readFailed(read.error());
      size = *read;
      body = FileRecordBody(fields, std::make_shared<base::InputFile>(std::move(*file)), std::move(plan));
    } else {
      auto bytes = base::ReadWholeFile(*file, deps.maxFileBytes);
      if (!bytes) return readFailed(bytes.error());
      held = std::make_shared<base::FileBytes>(std::move(*bytes));
      size = held->view().size();
      take(held->view());
      body = TestRecordBody(fields, held->view());
      // The stream reads the bytes it was made of: they go with it.
      body.open = [open = std::move(body.open), held] { return open(); };
    }
    if (valid && xmlCheck) valid = bool(xmlCheck->Finish());
    if (valid && jsonCheck) valid = bool(jsonCheck->Finish());
    if (reporting) {
      entry.bytes = size;
      entry.sha256 = base::HexDigest(digest->Finish());
    }
    if (xml) {
      if (!valid) return failed("ovra: The specified file: %s is not a valid XML file. File ignored.", {shown});
      if (counts.junit) entry.counts = counts;
    }
    if (json && !valid) return failed("ovra: The specified file: %s is not a valid JSON file. File ignored.", {shown});
    if (!dlms)
      return ended(UploadReport::Failed("ovra: publishtestrecord failed, Failed to parse Ovralyn URL"), "skipped");
    if (context.DryRun) {
      return ended(UploadReport::Uploaded(base::Format("ovra: dry run: %s would be uploaded as %s (%s, %d bytes)",
                                                       shown, base::Printable(fields.TestArtifact),
                                                       base::Printable(type), static_cast<uint64_t>(size))),
                   "skipped");
    }
    UploadProgress::Upload tracked = progress.Track(body, fields.TestArtifact);
    auto result =
        SendWithRetries(context, Effect::kRecord, "POST", url, context.IamToken, std::move(body), client, &trace);
    tracked.Done();
    if (result.Err) {
      // A file that changed while it was sent was cut off before the end of its record: the
      // error says so alone, without the request it ended.
      const std::string why = result.Err->Is(kBodySourceChanged) ? std::string(kFileChangedText) : result.Err->text;
      return ended(UploadReport::Failed(
                       base::Sprintf("ovra: Failed to upload %s to DLMS, Error: %s", {shown, base::Printable(why)})),
                   "failed");
    }
    if (result.StatusCode == 200)
      return ended(UploadReport::Uploaded("ovra: Successfully uploaded " + shown), "stored", 200);
    auto status = result.Body.find("status");
    std::string reason = base::json::Notation(status == result.Body.end() ? base::json::Value() : *status);
    return ended(UploadReport::Failed(
                     base::Sprintf("ovra: Failed to upload %s to DLMS, Error: %s", {shown, base::Printable(reason)})),
                 "rejected", result.StatusCode);
  };
  // The run's report takes each file's entry as its report is printed: in selection order, however
  // many uploads are in flight.
  ReportPrinter printer(
      ui, out, [&progress] { progress.Pause(); },
      [&context](const UploadReport& report) {
        if (context.Report && report.record) context.Report->Add(*report.record);
      });
  // With several uploads in flight, a file weighs the bytes its work reads whole: a regular file
  // nothing (it is read and sent a piece at a time, whatever its size), one whose size is not
  // known ahead (a pipe) up to the limit; one that cannot be looked at fails on opening, holding
  // nothing.
  UploadBudget budget;
  budget.weigh = [max = deps.maxFileBytes](const std::string& path) -> uint64_t {
    auto info = base::Stat(path);
    if (!info || info->type == base::FileType::kRegular) return 0;
    return max;
  };
  UploadInSelectionOrder(
      files, deps.concurrency, upload, printer, context.ContextTrace, shared,
      deps.client ? ClientMaker() : [] { return base::http::NewClient(); }, budget);
  return {};
}

std::vector<sdk::cli::Flag> TestRecordFlags() {
  using sdk::cli::Flag;
  return {
      Flag::Text("filelocation, F",
                 "Required, The location of the test results that you want to upload. This can be a single file, "
                 "an entire directory, or multiple files that match a wildcard expression."),
      Flag::Text("type, T",
                 "Required, The type of test results that you want to upload. The value can be code for code "
                 "coverage, unittest for unit tests, fvt for FVT tests, staticsecurityscan for static security "
                 "scans, dynamicsecurityscan for dynamic app scans, sonarqube for SonarQube scans, and scanwarden "
                 "for Scanwarden scans. In addition to these types you can also use a custom quality data set tag "
                 "to upload test results of different type."),
      Flag::Text("buildnumber, N", kBuildNumberHelp),
      Flag::Text("logicalappname, L", kLogicalAppNameHelp),
      Flag::Text("drilldownurl, U",
                 "Optional, A URL where more information about the test results can be found. If this URL is "
                 "invalid, the option is ignored."),
      Flag::Text("env, E",
                 "Optional, The environment name to associate with the test results. This option is ignored for "
                 "unit tests, code coverage tests, and static security scans."),
      Flag::Text("sqtoken, K",
                 "Optional, This is a SonarQube token. This flag is valid only if the type specified is sonarqube. "
                 "It is used by the CLI to pull additional information from the SonarQube server."),
  };
}

base::Result<> RunTestRecord(sdk::cli::FlagView& flags, Context& context) {
  auto started =
      StartCommand("publishtestrecord", {"filelocation", "type", "logicalappname", "buildnumber"}, flags, context);
  if (!started) return std::unexpected(started.error());
  auto& ui = *started;
  ProgressLine progress(stderr, ProgressLine::OnStandardError(context.ContextTrace));
  TestRecordDeps deps;
  deps.ui = ui.get();
  deps.out = &std::cout;
  deps.progress = &progress;
  deps.concurrency = settings::UploadConcurrency().value_or(1);  // a bad value ended the run before discovery
  deps.maxFileBytes = settings::MaxResultFileBytes().value_or(ovra::deploy_defaults::kMaxResultFileBytes);  // likewise
  // A notice of a request sent again goes on a line of its own, above the progress line.
  struct NoticesAbove {
    RetryPolicy* retry;
    ~NoticesAbove() {
      if (retry) retry->ShowNoticesAbove(nullptr);
    }
  } above{context.Retry};
  if (context.Retry) context.Retry->ShowNoticesAbove(&progress);
  return PublishTestRecords(flags, context, deps);
}

}  // namespace ovra::commands
