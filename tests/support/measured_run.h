// Runs of a built program with standard error on a pseudo-terminal (what a person at a terminal
// sees). A child's peak memory is not offered: Linux counts the high-water mark of the process
// that starts a program in the program's own, so only a small starter such as /usr/bin/time
// measures it.
//
//   support::MeasuredRun m = support::RunMeasured(options, /*stderrTerminal=*/true);
//   m.result.err     // what arrived on the terminal, line breaks as it sends them ("\r\n")
#pragma once

#include "support/process.h"

namespace support {

struct MeasuredRun {
  RunResult result;
};

// support::Run, measured; with `stderrTerminal` the child's standard error is a pseudo-terminal.
MeasuredRun RunMeasured(const RunOptions& options, bool stderrTerminal = false);

}  // namespace support
