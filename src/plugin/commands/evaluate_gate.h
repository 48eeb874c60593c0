// The evaluategate command: its flag table and its work.
#pragma once

#include <vector>

#include "base/result.h"
#include "plugin/commands/command.h"
#include "plugin/ovra/context.h"
#include "sdk/cli/app.h"

namespace ovra::commands {

// The flags of evaluategate, in the order the help page and the handshake list them.
std::vector<sdk::cli::Flag> EvaluateGateFlags();

// Performs the command (a RunFunc). Returns the required-flag check's error when a required flag
// is missing (after reporting it). With "forcedecision" set, returns (after reporting it) ErrExit()
// for a decision not to proceed and ErrNoDecision() for every ending without a decision; without
// it, failures are reported by the command itself and end in success.
base::Result<> RunEvaluateGate(sdk::cli::FlagView& flags, Context& context);

// Whether `flags` are a run of evaluategate with "forcedecision" set: a run that passes only on a
// decision to proceed, and ends with kNoDecisionStatus where none could be had.
bool WantsForcedDecision(const sdk::cli::FlagView& flags);

}  // namespace ovra::commands
