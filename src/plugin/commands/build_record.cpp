#include "plugin/commands/build_record.h"

namespace ovra::commands {

// Placeholder so the command links; the build record itself is still to be written.
base::Result<> BuildRecord::Run(sdk::cli::FlagView&, Context&) const { return base::Fail("not implemented"); }

}  // namespace ovra::commands
