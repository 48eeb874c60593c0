// The publishdeployrecord command: its flag table and its work.
#pragma once

#include <vector>

#include "base/result.h"
#include "plugin/commands/command.h"
#include "plugin/ovra/context.h"
#include "sdk/cli/app.h"

namespace ovra::commands {

// The flags of publishdeployrecord, in the order the help page and the handshake list them.
std::vector<sdk::cli::Flag> DeployRecordFlags();

// Performs the command (a RunFunc).
base::Result<> RunDeployRecord(sdk::cli::FlagView& flags, Context& context);

}  // namespace ovra::commands
