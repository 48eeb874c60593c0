#include "base/signal_hold.h"

namespace base {

// Windows delivers no such signals to a console program between two statements (Ctrl+C runs a
// handler on its own thread), so there is nothing to hold off.
SignalHold::SignalHold() {}
SignalHold::~SignalHold() {}

}  // namespace base
