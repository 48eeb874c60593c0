#include "plugin/commands/deploy_record.h"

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

std::vector<sdk::cli::Flag> DeployRecordFlags() {
  using sdk::cli::Flag;
  return {
      Flag::Text("env, E", "Required, The environment where the pipeline job deployed the app."),
      Flag::Text("status, S", "Required, The deployment status. This value must be either pass or fail."),
      Flag::Text("joburl, J", "Required, The URL to the job's deployment logs."),
      Flag::Text("buildnumber, N", kBuildNumberHelp),
      Flag::Text("logicalappname, L", kLogicalAppNameHelp),
      Flag::Text("appurl, A", "Optional, The URL where the deployed app is running."),
  };
}

base::Result<> RunDeployRecord(sdk::cli::FlagView& flags, Context& context) {
  // "joburl" is optional here: without it the link comes from the pipeline environment.
  auto started =
      StartCommand("publishdeployrecord", {"env", "status", "logicalappname", "buildnumber"}, flags, context);
  if (!started) return std::unexpected(started.error());
  auto& ui = *started;
  if (!IsPassOrFail(flags.String("status"))) {
    ui->Failed("ovra: publishdeployrecord failed, Invalid status value provided");
    ReportRecordEnded(context, "deployment", "skipped", std::nullopt, true);
    return {};
  }
  context.LogicalAppName = flags.String("logicalappname");
  context.BuildNumber = flags.String("buildnumber");

  base::json::Value body = {
      {"custom_metadata", CustomMetadata()},
      {"environment_name", flags.String("env")},
      {"status", flags.String("status")},
      {"timestamp", base::rfc3339::Now()},
  };
  if (std::string job = GetJobUrl(flags, context); !job.empty()) body["job_url"] = job;
  if (std::string app = flags.String("appurl"); !app.empty()) body["app_url"] = app;
  std::string json = base::json::Write(body);

  auto dlms = base::url::Parse(context.DlmsURL);
  if (!dlms) {
    ui->Failed("ovra: publishdeployrecord failed, Failed to parse Ovralyn URL");
    ReportRecordEnded(context, "deployment", "skipped", std::nullopt, true);
    return {};
  }
  std::string url = AppendPath(*dlms, "/v3" + ArtifactPath(context.ToolchainID, context.LogicalAppName) + "/" +
                                          RecordSegment(context.BuildNumber) + "/deployments");
  if (context.DryRun) {
    SayPlain("ovra: dry run: the deployment record of " + base::Printable(context.LogicalAppName) + " build " +
             base::Printable(context.BuildNumber) + " would be published");
    ui->Ok();
    ReportRecordEnded(context, "deployment", "skipped", std::nullopt, false);
    return {};
  }

  HTTPResult r = SendWithRetries(context, Effect::kRecord, "POST", url, context.IamToken, std::move(json));
  if (r.Err) {
    ui->Failed("ovra: Failed to publish deploy record to Ovralyn %s", {base::Printable(r.Err->text)});
  } else if (r.StatusCode == 200) {
    SayPlain("ovra: Deployment record uploaded successfully");
    ui->Ok();
  } else {
    // The whole answer, as for a build record, but without the "Body:" marker.
    ui->Failed("ovra: Failed to publish deploy record to Ovralyn %s", {base::Printable(base::json::Notation(r.Body))});
  }
  const bool answered = !r.Err;
  ReportRecordEnded(context, "deployment", SentOutcome(answered, r.StatusCode),
                    answered ? std::optional<int>(r.StatusCode) : std::nullopt, !answered || r.StatusCode != 200);
  return {};
}

}  // namespace ovra::commands
