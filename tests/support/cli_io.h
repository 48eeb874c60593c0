// A command-line Io that captures both streams and turns a process exit into an exception, so a
// test sees exactly what the code after the exit would never run.
#pragma once

#include <optional>
#include <sstream>

#include "sdk/cli/app.h"

namespace support {

// Thrown by the captured exit function in place of ending the process.
struct ExitCalled {
  int status;
};

struct CapturedIo {
  std::ostringstream out;
  std::ostringstream err;
  std::optional<int> exitStatus;  // set when the exit function was called

  // Streams point into this object, which must outlive the returned Io.
  sdk::cli::Io Io();
};

}  // namespace support
