#include "plugin/commands/definitions.h"

#include <cstdlib>
#include <string_view>

#include "plugin/commands/build_record.h"
#include "plugin/commands/deploy_record.h"
#include "plugin/commands/evaluate_gate.h"
#include "plugin/commands/publish_results.h"
#include "plugin/ovra/run_report.h"
#include "plugin/plugin_name.h"

namespace ovra::commands {
namespace {

using sdk::cli::Flag;

// One row per command: everything the parser and the host's handshake say about it. Both views
// below are derived from these rows, so they cannot drift apart.
struct CommandRow {
  const char* name;
  const char* alias;
  const char* parserDescription;  // the parser's one-line text (its help page and command list)
  const char* hostDescription;    // the handshake's description
  const char* usage;              // the handshake's usage line
  std::vector<Flag> (*flags)();
  base::Result<> (*run)(sdk::cli::FlagView& flags, Context& context);
  // The gate hands its ErrExit and ErrNoDecision back so that, with forcedecision, any ending but
  // a decision to proceed fails the step without a help page.
  ExitError exitError;
};

const CommandRow kCommands[] = {
    {"publishbuildrecord", "b", "publish build record to Ovralyn", "publish build record to Ovralyn",
     "nimbra ovra publishbuildrecord --branch BRANCH --repositoryurl REPOSITORYURL --commitid COMMITID --status "
     "STATUS --buildnumber BUILDNUMBER --logicalappname LOGICALAPPNAME [--joburl JOBURL]",
     BuildRecordFlags, RunBuildRecord, ExitError::ShowHelp},
    {"publishtestrecord", "p", "publish test record to Ovralyn", "publish test record to Ovralyn",
     "nimbra ovra publishtestrecord --filelocation FILELOCATION --type TYPE --buildnumber BUILDNUMBER "
     "--logicalappname LOGICALAPPNAME [--drilldownurl DRILLDOWNURL] [--env ENV] [--sqtoken SONARQUBE_TOKEN]",
     TestRecordFlags, RunTestRecord, ExitError::ShowHelp},
    {"publishdeployrecord", "d", "publish deploy record to Ovralyn", "publish deploy record to Ovralyn",
     "nimbra ovra publishdeployrecord --env ENV --status STATUS --joburl JOBURL --buildnumber BUILDNUMBER "
     "--logicalappname LOGICALAPPNAME [--appurl APPURL]",
     DeployRecordFlags, RunDeployRecord, ExitError::ShowHelp},
    {"evaluategate", "g", "Evaluate Ovralyn gate policy", "evaluate Ovralyn gate policy",
     "nimbra ovra evaluategate --policy POLICY --buildnumber BUILDNUMBER --logicalappname LOGICALAPPNAME "
     "[--forcedecision] [--ruletype RULETYPE]",
     EvaluateGateFlags, RunEvaluateGate, ExitError::Return},
};

const CommandRow& Row(std::string_view name) {
  for (const CommandRow& row : kCommands) {
    if (row.name == name) return row;
  }
  std::abort();  // only the names above are asked for
}

sdk::cli::Command Definition(const CommandRow& row, RunFunc run, Context& context) {
  return sdk::cli::Command{
      .name = row.name,
      .aliases = {row.alias},
      .usage = row.parserDescription,
      .flags = row.flags(),
      .action = CommandAction(std::move(run), context, row.exitError),
  };
}

}  // namespace

sdk::cli::Action CommandAction(RunFunc run, Context& context, ExitError exitError) {
  return [run = std::move(run), &context, exitError](sdk::cli::FlagView& flags) -> base::Result<> {
    if (context.Report) context.Report->SetRan(true);
    base::Result<> result = run(flags, context);
    if (result) return {};
    if (exitError == ExitError::Return && (result.error().Is(kExitKind) || result.error().Is(kNoDecisionKind)))
      return result;
    // A required flag missing: a usage error, which stops the command before its work.
    if (context.Report) context.Report->SetRan(false);
    flags.ShowHelp();
    flags.Exit(1);
    return result;
  };
}

sdk::plugin::Command MetadataEntry(std::string name, std::string alias, std::string description, std::string usage,
                                   const std::vector<Flag>& flags) {
  std::vector<sdk::plugin::Flag> entries;
  entries.reserve(flags.size());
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

sdk::cli::Command PublishBuildRecordDefinition(RunFunc run, Context& context) {
  return Definition(Row("publishbuildrecord"), std::move(run), context);
}

sdk::cli::Command PublishTestRecordDefinition(RunFunc run, Context& context) {
  return Definition(Row("publishtestrecord"), std::move(run), context);
}

sdk::cli::Command PublishDeployRecordDefinition(RunFunc run, Context& context) {
  return Definition(Row("publishdeployrecord"), std::move(run), context);
}

sdk::cli::Command EvaluateGateDefinition(RunFunc run, Context& context) {
  return Definition(Row("evaluategate"), std::move(run), context);
}

std::vector<sdk::cli::Command> CliCommands(Context& context) {
  std::vector<sdk::cli::Command> out;
  for (const CommandRow& row : kCommands) out.push_back(Definition(row, row.run, context));
  return out;
}

std::vector<sdk::plugin::Command> MetadataEntries() {
  std::vector<sdk::plugin::Command> out;
  for (const CommandRow& row : kCommands) {
    out.push_back(MetadataEntry(row.name, row.alias, row.hostDescription, row.usage, row.flags()));
  }
  return out;
}

}  // namespace ovra::commands
