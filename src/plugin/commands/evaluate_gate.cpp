#include "plugin/commands/evaluate_gate.h"

namespace ovra::commands {

// Placeholder so the command links; the gate evaluation itself is still to be written.
base::Result<> EvaluateGate::Run(sdk::cli::FlagView&, Context&) const { return base::Fail("not implemented"); }

}  // namespace ovra::commands
