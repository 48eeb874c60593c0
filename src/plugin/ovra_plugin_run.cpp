#include <chrono>
#include <ctime>
#include <functional>
#include <iostream>
#include <optional>

#include "base/format.h"
#include "base/platform/env.h"
#include "base/platform/file.h"
#include "base/platform/local_time.h"
#include "base/platform/process_exit.h"
#include "base/printable.h"
#include "base/rfc3339.h"
#include "plugin/commands/command.h"
#include "plugin/commands/concurrent_uploads.h"
#include "plugin/commands/definitions.h"
#include "plugin/commands/evaluate_gate.h"
#include "plugin/commands/host_files.h"
#include "plugin/commands/publish_results.h"
#include "plugin/ovra/discovery.h"
#include "plugin/ovra/environment.h"
#include "plugin/ovra/retry.h"
#include "plugin/ovra/run_report.h"
#include "plugin/ovra/settings.h"
#include "plugin/ovra/sonarqube.h"
#include "plugin/ovra_plugin.h"
#include "sdk/cli/app.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/ui.h"
#include "sdk/trace/logger.h"

namespace ovra {
namespace {

using sdk::terminal::CommandColor;

[[noreturn]] void Fail(sdk::terminal::UI& ui, std::string_view format, std::string_view value, int status = 1) {
  ui.Failed(format, {CommandColor(value)});
  base::platform::ExitProcess(status);
}

// "YYYY/MM/DD hh:mm:ss <text>" in local time: the log line of an error the parser hands back.
std::string LogLine(std::string_view text) {
  time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::tm local = base::platform::ToLocalTime(now).fields;
  char stamp[64];
  std::string line(stamp, std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local));
  line += text;
  if (line.empty() || line.back() != '\n') line += '\n';
  return line;
}

// The run's report, when OVRA_REPORT_FILE names a file, and the context it takes the toolchain
// from; both live until the process ends, where the exit hook below writes the report's line.
std::optional<RunReport> runReport;
const Context* reportedContext = nullptr;

int WriteRunReport(int status) {
  runReport->SetToolchain(reportedContext->ToolchainID);
  return runReport->Write(status);
}

// Refuses a file that a path of the user's (the trace's, the report's) opened when it is one of
// the host's own files, a link to one included: `what` appended there breaks the host's next run.
std::function<std::optional<std::string>(const std::string&, const base::platform::FileIdentity&)> HostFileRefusal(
    std::string what) {
  return [what = std::move(what)](const std::string& path,
                                  const base::platform::FileIdentity& opened) -> std::optional<std::string> {
    static const commands::HostFiles hostFiles = commands::HostFiles::Find();
    auto owner = hostFiles.Owner(path, opened);
    if (!owner) return std::nullopt;
    return base::Printable(path) + " is the host's own file " + base::Printable(*owner) +
           ", which holds its login; no " + what + " is written to it";
  };
}

// Starts the run's report when one is asked for: the command the command line names, with the
// -L, -N and --policy it gives (`named`, App::Peek), and from here on the line is written wherever
// the process ends.
void StartReport(const sdk::cli::App::Preview& named, Context& context) {
  const std::string path = settings::ReportFile();
  if (path.empty()) return;
  runReport.emplace(path, context.DryRun, base::rfc3339::Now());
  runReport->SetRefusal(HostFileRefusal("report"));
  auto flag = [&named](std::string_view name) { return named.flags ? named.flags->String(name) : std::string(); };
  runReport->SetCommand(named.command, flag("logicalappname"), flag("buildnumber"), flag("policy"));
  context.Report = &*runReport;
  reportedContext = &context;
  base::platform::SetExitHook(WriteRunReport);
}

// The shared preparation of a command run, in its fixed order; any failure ends the process.
// `forcedGate`: the run is a gate that must end with a decision (commands::WantsForcedDecision).
void Prepare(sdk::plugin::PluginContext& pluginContext, Context& context, sdk::terminal::UI& ui, bool forcedGate) {
  context.ContextTrace = pluginContext.Trace();
  if (auto r = ProhibitEnvironmentVariables(context); !r) {
    Fail(ui, "ovra: Environment variable \"%s\" is prohibited. Remove this environment variable.", r.error().text);
  }
  if (auto r = ValidateEnvironmentVariables(context); !r) {
    Fail(ui, "ovra: Environment variable \"%s\" is missing.", r.error().text);
  }
  if (!pluginContext.IsLoggedIn()) {
    Fail(ui, "ovra: You are not logged in. Log in by running \"%s\".", "nimbra login");
  }
  context.IamToken = pluginContext.IAMToken();
  // A setting of the environment that cannot be used ends the run before its first request, the
  // discovery below, as an unreadable host file does.
  if (auto r = settings::CheckAll(); !r) {
    std::cout.flush();
    base::platform::OutputFile::StandardError().WriteAll("configuration error: " + r.error().text + "\n");
    base::platform::ExitProcess(1);
  }
  // Shared by every request of the run, on every thread, so it lives as long as the process: the
  // run's requests are made after this preparation has returned.
  static std::optional<RetryPolicy> retryPolicy;
  retryPolicy.emplace(ReadRetrySettings().value_or(RetrySettings{}));  // a bad value ended the run above
  context.Retry = &*retryPolicy;
  if (auto r = GetOvralynServerDetails(context); !r) {
    // A forced gate whose broker could not be asked got no decision either: "could not ask", the
    // status on which a pipeline asks again. A refusal or a setting to mend stays 1.
    const bool noDecision = forcedGate && r.error().Is(kBrokerUnanswered);
    Fail(ui, "ovra: Failed: %s", base::Printable(r.error().text), noDecision ? commands::kNoDecisionStatus : 1);
  }
}

}  // namespace

// Everything the commands share is prepared before the command line is parsed, in a fixed order:
// local checks first, so no request is made before they pass, and discovery last. A request for
// help alone skips the preparation: help must be readable offline, without a toolchain or a login.
void OvraPlugin::Run(sdk::plugin::PluginContext& pluginContext, const std::vector<std::string>& args) {
  // A trace path that opens one of the host's files (config.json holds the login; a link to it
  // counts) is refused as a result file is: trace text appended there breaks the host's next run.
  sdk::trace::SetFileRefusal(HostFileRefusal("trace"));
  // Shared by reference with the command actions; Run never returns, so it lives until the exit.
  Context context;
  auto ui = sdk::terminal::NewStdUI();

  sdk::cli::App app(std::string(PluginName), "Integrate with Ovralyn service");
  app.SetInvocation("nimbra " + std::string(PluginName));
  for (sdk::cli::Command& command : commands::CliCommands(context)) app.AddCommand(std::move(command));

  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.emplace_back(base::platform::ProgramInvocationName().value_or(std::string(PluginName)));
  argv.insert(argv.end(), args.begin(), args.end());
  if (const sdk::cli::App::Preview planned = app.Peek(argv); !planned.onlyHelp) {
    // A value that is not understood is refused by the checks of Prepare; until then it is off.
    context.DryRun = settings::DryRun().value_or(false);
    StartReport(planned, context);
    Prepare(pluginContext, context, *ui, planned.flags && commands::WantsForcedDecision(*planned.flags));
  }

  if (auto r = app.Run(argv); !r) {
    std::string line = LogLine(r.error().text);
    std::cout.flush();
    base::platform::OutputFile::StandardError().WriteAll(line);
    base::platform::ExitProcess(r.error().Is(commands::kNoDecisionKind) ? commands::kNoDecisionStatus : 1);
  }
  // A run that only showed the help page (no arguments) has nothing to report.
  if (runReport && !runReport->Ran()) base::platform::SetExitHook(nullptr);
  // Read after the work, so a command never stops early for it: every file is still tried.
  base::platform::ExitProcess(settings::FailOnError() && sdk::terminal::FailedReports() > 0 ? 1 : 0);
}

}  // namespace ovra
