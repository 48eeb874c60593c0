#include "plugin/commands/definitions.h"

#include <cstdlib>
#include <string_view>

#include "plugin/commands/build_record.h"
#include "plugin/commands/deploy_record.h"
#include "plugin/commands/evaluate_gate.h"
#include "plugin/commands/publish_results.h"
#include "plugin/ovra/run_report.h"
#include "plugin/plugin_name.h"
#include "sdk/plugin/command_declaration.h"

namespace ovra::commands {
namespace {

using sdk::cli::Flag;

// One row per command: everything the parser and the host's handshake say about it. Each row
// becomes one sdk::plugin::CommandDeclaration, from which both views are made, so they cannot
// drift apart.
struct CommandRow {
  const char* name;
  const char* alias;
  const char* parserDescription;  // the parser's one-line text (its help page and command list)
  const char* hostDescription;    // the handshake's description
  const char* usage;              // the handshake's usage line
  // A function instead of a stored list: each call builds a new vector, so the parser definition
  // and the host entry own separate copies with the flags in the same order.
  std::vector<Flag> (*flags)();
  // Used only by CliCommands; the four named definition functions take the run function from their
  // caller instead.
  base::Result<> (*run)(sdk::cli::FlagView& flags, Context& context);
  // The gate hands its ErrExit and ErrNoDecision back so that, with forcedecision, any ending but
  // a decision to proceed fails the step without a help page.
  ExitError exitError;
};

// Row order is the order of both CliCommands and MetadataEntries. Renaming a command here also
// means changing the name passed to Row further down, or that lookup aborts.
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
    // The string_view on one side makes this compare characters; two bare char pointers would
    // compare addresses.
    if (row.name == name) return row;
  }
  std::abort();  // only the names above are asked for
}

// The row as one SDK declaration: the handshake's entry and the parser's command both come from
// it. The parser's one-line text is kept apart where its letter case differs from the host's.
sdk::plugin::CommandDeclaration Declaration(const CommandRow& row, sdk::cli::Action action) {
  return sdk::plugin::CommandDeclaration{
      .Name = row.name,
      .Aliases = {row.alias},
      .Description = row.hostDescription,
      .ParserDescription = row.parserDescription,
      .Usage = row.usage,
      .Flags = sdk::plugin::FlagDeclarations(row.flags()),
      .Hidden = false,
      .Action = std::move(action),
  };
}

sdk::cli::Command Definition(const CommandRow& row, RunFunc run, Context& context) {
  return Declaration(row, CommandAction(std::move(run), context, row.exitError)).ToParser();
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
  sdk::plugin::CommandDeclaration declaration{
      .Name = std::move(name),
      .Aliases = {std::move(alias)},
      .Description = std::move(description),
      .ParserDescription = {},
      .Usage = std::move(usage),
      .Flags = sdk::plugin::FlagDeclarations(flags),
      .Hidden = false,
      .Action = {},
  };
  return declaration.ToHandshake(PluginName);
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
  std::vector<sdk::plugin::CommandDeclaration> declarations;
  for (const CommandRow& row : kCommands) declarations.push_back(Declaration(row, {}));
  return sdk::plugin::HandshakeCommands(PluginName, declarations);
}

}  // namespace ovra::commands
