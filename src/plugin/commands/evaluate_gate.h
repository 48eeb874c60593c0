// The evaluategate command: its parser definition, its metadata entry for the host, and its work.
#pragma once

#include "base/result.h"
#include "plugin/ovra/context.h"
#include "sdk/cli/app.h"
#include "sdk/plugin/plugin.h"

namespace ovra::commands {

class EvaluateGate {
 public:
  // Performs the command with the parsed flags and the run's context. Returns the required-flag
  // check's error when a required flag is missing (after reporting it). With "forcedecision" set,
  // returns the error "Exit" (after reporting it) for every ending but a decision to proceed;
  // without it, failures are reported by the command itself and end in success.
  base::Result<> Run(sdk::cli::FlagView& flags, Context& context) const;

  // The parser definition; its action runs this command with `context`, which must outlive it.
  sdk::cli::Command GetEvaluateGateCliCommand(Context& context) const;
  // The command's entry in the host handshake.
  sdk::plugin::Command GetEvaluateGateOptions() const;
};

}  // namespace ovra::commands
