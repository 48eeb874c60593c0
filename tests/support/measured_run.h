// Runs of a built program with more to look at than support::Run gives: the child's peak memory,
// and standard error on a pseudo-terminal (what a person at a terminal sees).
//
//   support::MeasuredRun m = support::RunMeasured(options, /*stderrTerminal=*/true);
//   m.result.err     // what arrived on the terminal, line breaks as it sends them ("\r\n")
//   m.peakRssKiB     // the child's largest resident set
#pragma once

#include "support/process.h"

namespace support {

struct MeasuredRun {
  RunResult result;
  long peakRssKiB = 0;  // from the rusage of the waited child; 0 when it was not waited for
};

// support::Run, measured; with `stderrTerminal` the child's standard error is a pseudo-terminal.
MeasuredRun RunMeasured(const RunOptions& options, bool stderrTerminal = false);

}  // namespace support
