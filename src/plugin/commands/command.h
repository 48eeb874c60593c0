// What every command file exports: its flag table and its work (a RunFunc). definitions.cpp
// builds each command's parser definition and its entry in the host handshake from the two.
#pragma once

#include <functional>

#include "base/result.h"
#include "plugin/ovra/context.h"
#include "sdk/cli/app.h"

namespace ovra::commands {

// A command's work with the parsed flags and the run's context. Returns an error only when a
// required flag is missing (after reporting it), or ErrExit(); other failures are reported by the
// command itself and end in success.
using RunFunc = std::function<base::Result<>(sdk::cli::FlagView& flags, Context& context)>;

// Help texts of the flags that several commands share.
inline constexpr const char* kBuildNumberHelp = "Required, Any string that identifies the build.";
inline constexpr const char* kLogicalAppNameHelp = "Required, Name of the application";

// The kind of the error with which a command that has already reported its failure ends the run
// with a failure status and no help page (the gate's negative decision under forcedecision).
inline constexpr base::ErrorKind kExitKind{"exit"};
// That error; its text is "Exit".
inline base::Error ErrExit() { return base::Error("Exit", kExitKind); }

}  // namespace ovra::commands
