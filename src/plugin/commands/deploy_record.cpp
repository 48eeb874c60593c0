#include "plugin/commands/deploy_record.h"

namespace ovra::commands {

// Placeholder so the command links; the deploy record itself is still to be written.
base::Result<> DeployRecord::Run(sdk::cli::FlagView&, Context&) const { return base::Fail("not implemented"); }

}  // namespace ovra::commands
