#include "plugin/commands/build_record.h"

#include "base/json.h"
#include "base/printable.h"
#include "base/rfc3339.h"
#include "base/url.h"
#include "plugin/commands/plain_output.h"
#include "plugin/commands/record_fields.h"
#include "plugin/commands/record_url.h"
#include "plugin/ovra/environment.h"
#include "plugin/ovra/http_request.h"
#include "plugin/ovra/retry.h"
#include "plugin/ovra/run_report.h"
#include "sdk/terminal/ui.h"
#include "sdk/trace/logger.h"

namespace ovra::commands {

std::vector<sdk::cli::Flag> BuildRecordFlags() {
  using sdk::cli::Flag;
  return {
      Flag::Text("branch, B", "Required, The repository branch on which the build is being performed."),
      Flag::Text("repositoryurl, R", "Required, The url of the git repository."),
      Flag::Text("commitid, C", "Required, The git commit id."),
      Flag::Text("status, S", "Required, The build status. Acceptable values: pass/fail"),
      Flag::Text("buildnumber, N", kBuildNumberHelp),
      Flag::Text("logicalappname, L", kLogicalAppNameHelp),
      Flag::Text("joburl, J", "Optional, The url to the job's build logs"),
  };
}

base::Result<> RunBuildRecord(sdk::cli::FlagView& flags, Context& context) {
  auto started =
      StartCommand("publishbuildrecord",
                   {"branch", "repositoryurl", "commitid", "status", "logicalappname", "buildnumber"}, flags, context);
  if (!started) return std::unexpected(started.error());
  auto& ui = *started;
  if (!IsPassOrFail(flags.String("status"))) {
    ui->Failed("ovra: publishbuildrecord failed, Invalid status value provided");
    ReportRecordEnded(context, "build", "skipped", std::nullopt, true);
    return {};
  }
  context.LogicalAppName = flags.String("logicalappname");
  context.BuildNumber = flags.String("buildnumber");

  base::json::Value body = {
      {"build_id", context.BuildNumber},
      {"repository",
       {{"repository_url", flags.String("repositoryurl")},
        {"branch", flags.String("branch")},
        {"commit_id", flags.String("commitid")}}},
      {"status", flags.String("status")},
      {"timestamp", base::rfc3339::Now()},
      {"custom_metadata", CustomMetadata()},
  };
  if (std::string job = GetJobUrl(flags, context); !job.empty()) body["job_url"] = job;
  std::string json = base::json::Write(body);

  auto dlms = base::url::Parse(context.DlmsURL);
  if (!dlms) {
    ui->Failed("ovra: publishbuildrecord failed, Failed to parse Ovralyn URL");
    ReportRecordEnded(context, "build", "skipped", std::nullopt, true);
    return {};
  }
  std::string url = AppendPath(*dlms, "/v3" + ArtifactPath(context.ToolchainID, context.LogicalAppName));
  if (context.DryRun) {
    SayPlain("ovra: dry run: the build record of " + base::Printable(context.LogicalAppName) + " build " +
             base::Printable(context.BuildNumber) + " would be published");
    ui->Ok();
    ReportRecordEnded(context, "build", "skipped", std::nullopt, false);
    return {};
  }

  HTTPResult r = SendWithRetries(context, Effect::kRecord, "POST", url, context.IamToken, std::move(json));
  if (r.Err) {
    ui->Failed("ovra: Failed to publish build record to Ovralyn %s", {base::Printable(r.Err->text)});
  } else if (r.StatusCode == 200) {
    SayPlain("ovra: Build record uploaded successfully");
    ui->Ok();
  } else {
    // The whole answer: a refusal's details (codes, reasons, nested lists) are what the user needs.
    ui->Failed("ovra: Failed to publish build record to Ovralyn, Body:%s",
               {base::Printable(base::json::Notation(r.Body))});
  }
  const bool answered = !r.Err;
  ReportRecordEnded(context, "build", SentOutcome(answered, r.StatusCode),
                    answered ? std::optional<int>(r.StatusCode) : std::nullopt, !answered || r.StatusCode != 200);
  return {};
}

}  // namespace ovra::commands
