// What every command file exports: its flag table and its work (a RunFunc). definitions.cpp
// builds each command's parser definition and its entry in the host handshake from the two.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "plugin/ovra/context.h"
#include "sdk/cli/app.h"
#include "sdk/terminal/ui.h"

namespace ovra::commands {

// A command's work with the parsed flags and the run's context. Returns an error only when a
// required flag is missing (after reporting it), ErrExit() or ErrNoDecision(); other failures are reported by the
// command itself and end in success.
using RunFunc = std::function<base::Result<>(sdk::cli::FlagView& flags, Context& context)>;

// What every command does first, in this order: a new process-wide trace logger for the run's
// trace setting, "NAME called" in the trace, the standard UI, and the check that every flag of
// `required` was given. A missing one is reported as a FAILED block and returned as the error
// (the run then shows the command's help); otherwise the UI the command prints through.
base::Result<std::unique_ptr<sdk::terminal::UI>> StartCommand(std::string_view name,
                                                              const std::vector<std::string>& required,
                                                              const sdk::cli::FlagView& flags, const Context& context);

// Adds the build or deployment record's entry (`kind`) to the run's report, when one is kept:
// `outcome` ("stored", "rejected", "failed" or "skipped"), the answer's status, and, when
// `failed`, the message of the FAILED block the command has just printed for it.
void ReportRecordEnded(Context& context, std::string kind, std::string outcome, std::optional<int> status, bool failed);

// Help texts of the flags that several commands share.
inline constexpr const char* kBuildNumberHelp = "Required, Any string that identifies the build.";
inline constexpr const char* kLogicalAppNameHelp = "Required, Name of the application";

// The kind of the error with which a command that has already reported its failure ends the run
// with a failure status and no help page (the gate's negative decision under forcedecision).
inline constexpr base::ErrorKind kExitKind{"exit"};
// That error; its text is "Exit".
inline base::Error ErrExit() { return base::Error("Exit", kExitKind); }

// The kind of the error with which the gate under forcedecision ends a run in which no decision
// could be had (no answer, an error status, an answer without a decision, an unusable URL): the
// run then ends with status 4, so that a pipeline can tell "could not ask" from "no".
inline constexpr base::ErrorKind kNoDecisionKind{"no decision"};
// That error; its text is "Exit", as ErrExit()'s.
inline base::Error ErrNoDecision() { return base::Error("Exit", kNoDecisionKind); }
// The exit status of a run that ends with ErrNoDecision(), and of a forced gate's run that ends
// before the gate because the broker could not be asked.
inline constexpr int kNoDecisionStatus = 4;

}  // namespace ovra::commands
