#include "plugin/commands/test_record.h"

namespace ovra::commands {

// Placeholder so the command links; the test record itself is still to be written.
base::Result<> TestRecord::Run(sdk::cli::FlagView&, Context&) const { return base::Fail("not implemented"); }

}  // namespace ovra::commands
