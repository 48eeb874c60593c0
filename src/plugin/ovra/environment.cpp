#include "plugin/ovra/environment.h"

#include "base/strings.h"
#include "base/url.h"
#include "plugin/ovra/deployment.h"
#include "plugin/ovra/http_request.h"
#include "plugin/ovra/settings.h"
#include "sdk/trace/logger.h"

namespace ovra {
namespace {

bool Present(const EnvReader& env, std::string_view name) { return env(name).has_value(); }

// The value when set (defined and non-empty), else "".
std::string Value(const EnvReader& env, std::string_view name) { return env(name).value_or(""); }

}  // namespace

base::Result<> ProhibitEnvironmentVariables(const Context&, const EnvReader& env) {
  if (settings::NoAuto(env)) return {};
  for (const char* name : {"LOGICAL_APP_NAME", "BUILD_PREFIX"}) {
    if (Present(env, name)) return base::Fail(name);
  }
  return {};
}

base::Result<> ValidateEnvironmentVariables(Context& ctx, const EnvReader& env) {
  // Comes first because the markers below may replace it and both error returns must leave the
  // environment set.
  ctx.SetEnv(Value(env, "NIMBRA_DEVOPS_ENV"));
  std::string toolchain = Value(env, "TOOLCHAIN_ID");
  if (!toolchain.empty()) ctx.ToolchainID = toolchain;

  std::string pipelineURL = Value(env, "KVD_URL");
  if (!pipelineURL.empty()) {
    DeploymentSettings settings = LoadDeploymentSettings(env);
    // The pairs hold references into settings, so settings must outlive the loop.
    const std::pair<const std::string&, const char*> markers[] = {
        {settings.MarkerPipelineDev, "dev"},
        {settings.MarkerPipelineIntegration, "staging"},
        {settings.MarkerConsoleTest, "staging"},
        {settings.MarkerConsoleDev, "dev"},
    };
    // An empty marker would match every URL; it marks nothing.
    for (const auto& [marker, environment] : markers) {
      // There is no break after a hit: a URL holding both the pipeline dev and the console test
      // marker sets "dev" and then "staging".
      if (!marker.empty() && pipelineURL.find(marker) != std::string::npos) ctx.SetEnv(environment);
    }
    // An empty TOOLCHAIN_ID leaves the field alone, so a toolchain already in the context also
    // keeps the fallback from being read.
    if (ctx.ToolchainID.empty()) {
      std::string fallback = Value(env, "PIPELINE_TOOLCHAIN_ID");
      if (fallback.empty()) return base::Fail("PIPELINE_TOOLCHAIN_ID");
      ctx.ToolchainID = fallback;
    }
  }
  if (ctx.ToolchainID.empty()) return base::Fail("TOOLCHAIN_ID");
  return {};
}

base::Result<> ValidateArgs(const std::vector<std::string>& names, const sdk::cli::FlagView& flags) {
  for (const std::string& name : names) {
    if (flags.String(name).empty()) return base::Fail("ovra: " + name + " flag not specified");
  }
  return {};
}

std::string GetJobUrl(const sdk::cli::FlagView& flags, const Context& ctx, const EnvReader& env) {
  std::string given = flags.String("joburl");
  if (!given.empty()) return given;

  std::string ids[4];
  const char* names[4] = {"KVD_URL", "PIPELINE_ID", "PIPELINE_STAGE_ID", "KVD_JOB_ID"};
  for (int i = 0; i < 4; ++i) {
    ids[i] = Value(env, names[i]);
    if (ids[i].empty()) return "";
  }
  const std::string& pipeline = ids[1];
  const std::string& stage = ids[2];
  const std::string& job = ids[3];
  std::string stageExecution = Value(env, "PIPELINE_STAGE_EXECUTION_ID");
  std::string task = Value(env, "TASK_ID");

  auto console = base::url::Parse(ctx.ControlCenterURL);
  if (!console) {
    sdk::trace::Logger()->Println({base::Arg("Failed to parse control center url to build the joburl: "),
                                   base::Arg(TraceText(console.error().text))});
    return "";
  }
  std::string link =
      console->Scheme + "://" + console->Host + "/devops/pipelines/" + pipeline + "/" + stage + "/" + job;
  if (!task.empty()) link += "/" + stageExecution + "/" + task;
  return link + "?env_id=" + ctx.EnvID;
}

}  // namespace ovra
