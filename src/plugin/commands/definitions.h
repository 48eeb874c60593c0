// The four commands as the parser and the host see them. Each command file exports its flag table
// and its Run; one table row per command (definitions.cpp) holds its name, alias, both
// descriptions, usage line, flags, Run and exit mode, and feeds both the parser definition and
// the host's metadata entry, so the two cannot drift apart.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "plugin/commands/command.h"
#include "plugin/ovra/context.h"
#include "sdk/cli/app.h"
#include "sdk/plugin/plugin.h"

namespace ovra::commands {

// What the action does with an error of the kind kExitKind (ErrExit()) or kNoDecisionKind
// (ErrNoDecision()).
enum class ExitError {
  ShowHelp,  // like any other error: help page and exit status 1
  Return,    // handed back to the parser unchanged, without help
};

// The action of a parser definition: calls `run` with the flag view and `context` (which must
// outlive the action). No error: returns none. An error: shows the command's help page and ends
// the process with status 1 — except an ErrExit() or ErrNoDecision() under ExitError::Return. Should the exit
// function return, the error is handed back so the run still ends in failure.
sdk::cli::Action CommandAction(RunFunc run, Context& context, ExitError exitError);

// The parser definitions of the four commands with `run` as the command's work; CliCommands
// passes each command's own Run, tests a substitute.
sdk::cli::Command PublishBuildRecordDefinition(RunFunc run, Context& context);
sdk::cli::Command PublishTestRecordDefinition(RunFunc run, Context& context);
sdk::cli::Command PublishDeployRecordDefinition(RunFunc run, Context& context);
sdk::cli::Command EvaluateGateDefinition(RunFunc run, Context& context);

// The four parser definitions running their own Run with `context` (which must outlive them), in
// registration order: publishbuildrecord, publishtestrecord, publishdeployrecord, evaluategate.
std::vector<sdk::cli::Command> CliCommands(Context& context);
// The four commands' entries in the host handshake, in the same order.
std::vector<sdk::plugin::Command> MetadataEntries();

// The metadata entry: Namespace "ovra", the same name, alias and flag texts, HasValue true for
// text flags, Aliases absent, nothing hidden.
sdk::plugin::Command MetadataEntry(std::string name, std::string alias, std::string description, std::string usage,
                                   const std::vector<sdk::cli::Flag>& flags);

}  // namespace ovra::commands
