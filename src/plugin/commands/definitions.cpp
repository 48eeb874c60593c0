#include "plugin/commands/definitions.h"

#include "plugin/commands/build_record.h"
#include "plugin/commands/deploy_record.h"
#include "plugin/commands/evaluate_gate.h"
#include "plugin/commands/publish_results.h"
#include "plugin/plugin_name.h"

namespace ovra::commands {
namespace {

using sdk::cli::Flag;

sdk::cli::Command CliCommand(std::string name, std::string alias, std::string usage, std::vector<Flag> flags,
                             sdk::cli::Action action) {
  return sdk::cli::Command{
      .name = std::move(name),
      .aliases = {std::move(alias)},
      .usage = std::move(usage),
      .flags = std::move(flags),
      .action = std::move(action),
  };
}

}  // namespace

sdk::cli::Action CommandAction(RunFunc run, Context& context, ExitError exitError) {
  return [run = std::move(run), &context, exitError](sdk::cli::FlagView& flags) -> base::Result<> {
    base::Result<> result = run(flags, context);
    if (result) return {};
    if (exitError == ExitError::Return && (result.error().Is(kExitKind) || result.error().Is(kNoDecisionKind)))
      return result;
    flags.ShowHelp();
    flags.Exit(1);
    return result;
  };
}

sdk::plugin::Command MetadataEntry(std::string name, std::string alias, std::string description, std::string usage,
                                   const std::vector<Flag>& flags) {
  std::vector<sdk::plugin::Flag> entries;
  for (const Flag& flag : flags) {
    entries.push_back({
        .Name = flag.name,
        .Description = flag.usage,
        .HasValue = flag.kind == sdk::cli::FlagKind::Text,
        .Hidden = false,
    });
  }
  return sdk::plugin::Command{
      .Namespace = std::string(PluginName),
      .Name = std::move(name),
      .Alias = std::move(alias),
      .Aliases = std::nullopt,
      .Description = std::move(description),
      .Usage = std::move(usage),
      .Flags = std::move(entries),
      .Hidden = false,
  };
}

// ---- the four commands ----

sdk::cli::Command PublishBuildRecordDefinition(RunFunc run, Context& context) {
  return CliCommand("publishbuildrecord", "b", "publish build record to Ovralyn", BuildRecordFlags(),
                    CommandAction(std::move(run), context, ExitError::ShowHelp));
}

sdk::cli::Command PublishTestRecordDefinition(RunFunc run, Context& context) {
  return CliCommand("publishtestrecord", "p", "publish test record to Ovralyn", TestRecordFlags(),
                    CommandAction(std::move(run), context, ExitError::ShowHelp));
}

sdk::cli::Command PublishDeployRecordDefinition(RunFunc run, Context& context) {
  return CliCommand("publishdeployrecord", "d", "publish deploy record to Ovralyn", DeployRecordFlags(),
                    CommandAction(std::move(run), context, ExitError::ShowHelp));
}

sdk::cli::Command EvaluateGateDefinition(RunFunc run, Context& context) {
  // The gate hands its ErrExit and ErrNoDecision back so that, with forcedecision, any ending but
  // a decision to proceed fails the step without a help page.
  return CliCommand("evaluategate", "g", "Evaluate Ovralyn gate policy", EvaluateGateFlags(),
                    CommandAction(std::move(run), context, ExitError::Return));
}

std::vector<sdk::cli::Command> CliCommands(Context& context) {
  std::vector<sdk::cli::Command> out;
  out.push_back(PublishBuildRecordDefinition(RunBuildRecord, context));
  out.push_back(PublishTestRecordDefinition(RunTestRecord, context));
  out.push_back(PublishDeployRecordDefinition(RunDeployRecord, context));
  out.push_back(EvaluateGateDefinition(RunEvaluateGate, context));
  return out;
}

std::vector<sdk::plugin::Command> MetadataEntries() {
  return {
      MetadataEntry("publishbuildrecord", "b", "publish build record to Ovralyn",
                    "nimbra ovra publishbuildrecord --branch BRANCH --repositoryurl REPOSITORYURL --commitid "
                    "COMMITID --status STATUS --buildnumber BUILDNUMBER --logicalappname LOGICALAPPNAME "
                    "[--joburl JOBURL]",
                    BuildRecordFlags()),
      MetadataEntry("publishtestrecord", "p", "publish test record to Ovralyn",
                    "nimbra ovra publishtestrecord --filelocation FILELOCATION --type TYPE --buildnumber "
                    "BUILDNUMBER --logicalappname LOGICALAPPNAME [--drilldownurl DRILLDOWNURL] [--env ENV] "
                    "[--sqtoken SONARQUBE_TOKEN]",
                    TestRecordFlags()),
      MetadataEntry("publishdeployrecord", "d", "publish deploy record to Ovralyn",
                    "nimbra ovra publishdeployrecord --env ENV --status STATUS --joburl JOBURL --buildnumber "
                    "BUILDNUMBER --logicalappname LOGICALAPPNAME [--appurl APPURL]",
                    DeployRecordFlags()),
      MetadataEntry("evaluategate", "g", "evaluate Ovralyn gate policy",
                    "nimbra ovra evaluategate --policy POLICY --buildnumber BUILDNUMBER --logicalappname "
                    "LOGICALAPPNAME [--forcedecision] [--ruletype RULETYPE]",
                    EvaluateGateFlags()),
  };
}

}  // namespace ovra::commands
