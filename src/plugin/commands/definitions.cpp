#include "plugin/commands/definitions.h"

#include "plugin/commands/build_record.h"
#include "plugin/commands/deploy_record.h"
#include "plugin/commands/evaluate_gate.h"
#include "plugin/commands/test_record.h"
#include "plugin/ovra_plugin.h"

namespace ovra::commands {
namespace {

using sdk::cli::Flag;

// Help texts that several commands share.
constexpr const char* kBuildNumberHelp = "Required, Any string that identifies the build.";
constexpr const char* kLogicalAppNameHelp = "Required, Name of the application";

std::vector<Flag> BuildRecordFlags() {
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

std::vector<Flag> TestRecordFlags() {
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

std::vector<Flag> DeployRecordFlags() {
  return {
      Flag::Text("env, E", "Required, The environment where the pipeline job deployed the app."),
      Flag::Text("status, S", "Required, The deployment status. This value must be either pass or fail."),
      Flag::Text("joburl, J", "Required, The URL to the job's deployment logs."),
      Flag::Text("buildnumber, N", kBuildNumberHelp),
      Flag::Text("logicalappname, L", kLogicalAppNameHelp),
      Flag::Text("appurl, A", "Optional, The URL where the deployed app is running."),
  };
}

std::vector<Flag> EvaluateGateFlags() {
  return {
      Flag::Text("policy, P", "Required, The name of the policy that the gate uses to make its decision."),
      Flag::Text("buildnumber, N", kBuildNumberHelp),
      Flag::Text("logicalappname, L", kLogicalAppNameHelp),
      Flag::Switch("forcedecision, D",
                   "Optional, Set the value to true to cause the process to exit with an error code, if the policy "
                   "evaluation fails. The value defaults to false if this option is not specified."),
      Flag::Text("ruletype, E",
                 "Optional, A rule type to consider. If you include this option, only rules of this type are "
                 "considered in the decision-making process. The value can be code for code coverage, unittest for "
                 "unit tests, fvt for FVT tests, staticsecurityscan for static security scans, dynamicsecurityscan "
                 "for dynamic app scans, and sonarqube for SonarQube scans."),
  };
}

// Binds a command object's Run to the action's signature; command objects have no state, so a
// copy is the same command.
template <class C>
RunFunc Runner(const C& command) {
  return [command](sdk::cli::FlagView& flags, Context& context) { return command.Run(flags, context); };
}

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
    if (exitError == ExitError::Return && result.error().text == "Exit") return result;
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

// ---- publishbuildrecord ----

sdk::cli::Command PublishBuildRecordDefinition(RunFunc run, Context& context) {
  return CliCommand("publishbuildrecord", "b", "publish build record to Ovralyn", BuildRecordFlags(),
                    CommandAction(std::move(run), context, ExitError::ShowHelp));
}

sdk::cli::Command BuildRecord::GetPublishBuildRecordCliCommand(Context& context) const {
  return PublishBuildRecordDefinition(Runner(*this), context);
}

sdk::plugin::Command BuildRecord::GetPublishBuildRecordOptions() const {
  return MetadataEntry("publishbuildrecord", "b", "publish build record to Ovralyn",
                       "nimbra ovra publishbuildrecord --branch BRANCH --repositoryurl REPOSITORYURL --commitid "
                       "COMMITID --status STATUS --buildnumber BUILDNUMBER --logicalappname LOGICALAPPNAME "
                       "[--joburl JOBURL]",
                       BuildRecordFlags());
}

// ---- publishtestrecord ----

sdk::cli::Command PublishTestRecordDefinition(RunFunc run, Context& context) {
  return CliCommand("publishtestrecord", "p", "publish test record to Ovralyn", TestRecordFlags(),
                    CommandAction(std::move(run), context, ExitError::ShowHelp));
}

sdk::cli::Command TestRecord::GetPublishTestRecordCliCommand(Context& context) const {
  return PublishTestRecordDefinition(Runner(*this), context);
}

sdk::plugin::Command TestRecord::GetPublishTestRecordOptions() const {
  return MetadataEntry("publishtestrecord", "p", "publish test record to Ovralyn",
                       "nimbra ovra publishtestrecord --filelocation FILELOCATION --type TYPE --buildnumber "
                       "BUILDNUMBER --logicalappname LOGICALAPPNAME [--drilldownurl DRILLDOWNURL] [--env ENV] "
                       "[--sqtoken SONARQUBE_TOKEN]",
                       TestRecordFlags());
}

// ---- publishdeployrecord ----

sdk::cli::Command PublishDeployRecordDefinition(RunFunc run, Context& context) {
  return CliCommand("publishdeployrecord", "d", "publish deploy record to Ovralyn", DeployRecordFlags(),
                    CommandAction(std::move(run), context, ExitError::ShowHelp));
}

sdk::cli::Command DeployRecord::GetPublishDeployRecordCliCommand(Context& context) const {
  return PublishDeployRecordDefinition(Runner(*this), context);
}

sdk::plugin::Command DeployRecord::GetPublishDeployRecordOptions() const {
  return MetadataEntry("publishdeployrecord", "d", "publish deploy record to Ovralyn",
                       "nimbra ovra publishdeployrecord --env ENV --status STATUS --joburl JOBURL --buildnumber "
                       "BUILDNUMBER --logicalappname LOGICALAPPNAME [--appurl APPURL]",
                       DeployRecordFlags());
}

// ---- evaluategate ----

sdk::cli::Command EvaluateGateDefinition(RunFunc run, Context& context) {
  // The gate hands its "Exit" back so that, with forcedecision, any ending but a decision to
  // proceed fails the step without a help page.
  return CliCommand("evaluategate", "g", "Evaluate Ovralyn gate policy", EvaluateGateFlags(),
                    CommandAction(std::move(run), context, ExitError::Return));
}

sdk::cli::Command EvaluateGate::GetEvaluateGateCliCommand(Context& context) const {
  return EvaluateGateDefinition(Runner(*this), context);
}

sdk::plugin::Command EvaluateGate::GetEvaluateGateOptions() const {
  return MetadataEntry("evaluategate", "g", "evaluate Ovralyn gate policy",
                       "nimbra ovra evaluategate --policy POLICY --buildnumber BUILDNUMBER --logicalappname "
                       "LOGICALAPPNAME [--forcedecision] [--ruletype RULETYPE]",
                       EvaluateGateFlags());
}

}  // namespace ovra::commands
