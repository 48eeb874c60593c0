// Pieces shared by the four command definitions: one flag table per command feeds both the
// parser definition and the host's metadata entry, so the two descriptions cannot drift apart.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "plugin/ovra/context.h"
#include "sdk/cli/app.h"
#include "sdk/plugin/plugin.h"

namespace ovra::commands {

using RunFunc = std::function<base::Result<>(sdk::cli::FlagView& flags, Context& context)>;

// What the action does with an error whose text is exactly "Exit".
enum class ExitError {
  ShowHelp,  // like any other error: help page and exit status 1
  Return,    // handed back to the parser unchanged, without help
};

// The action of a parser definition: calls `run` with the flag view and `context` (which must
// outlive the action). No error: returns none. An error: shows the command's help page and ends
// the process with status 1 — except an "Exit" error under ExitError::Return. Should the exit
// function return, the error is handed back so the run still ends in failure.
sdk::cli::Action CommandAction(RunFunc run, Context& context, ExitError exitError);

// The parser definitions of the four commands with `run` as the command's work; the command
// objects pass their own Run, tests a substitute.
sdk::cli::Command PublishBuildRecordDefinition(RunFunc run, Context& context);
sdk::cli::Command PublishTestRecordDefinition(RunFunc run, Context& context);
sdk::cli::Command PublishDeployRecordDefinition(RunFunc run, Context& context);
sdk::cli::Command EvaluateGateDefinition(RunFunc run, Context& context);

// The metadata entry: Namespace "ovra", the same name, alias and flag texts, HasValue true for
// text flags, Aliases absent, nothing hidden.
sdk::plugin::Command MetadataEntry(std::string name, std::string alias, std::string description,
                                   std::string usage, const std::vector<sdk::cli::Flag>& flags);

}  // namespace ovra::commands
