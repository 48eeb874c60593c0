// Starting plug-in executables: once, captured, for the metadata handshake; and in place of the
// host for a command, so the plug-in owns the terminal and its exit status is the host's.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"

namespace nimbra {

struct Captured {
  int exitStatus = 0;  // 128 + signal number when the child was killed by a signal
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs `argv` (argv[0] is the program path, not looked up in PATH) with the host's environment and
// standard input closed, collecting both output streams. The child is killed when it runs longer
// than `limit` or writes more than `maxOutput` bytes to either stream; both are errors, as is a
// program that cannot be started.
base::Result<Captured> RunCaptured(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                                   size_t maxOutput);

// Replaces this process with `path`, given `argv` (argv[0] included), after flushing both output
// streams. Returns only when the program cannot be started, with the reason.
base::Error ExecReplacing(const std::string& path, const std::vector<std::string>& argv);

// The C library's text for errno value `e`.
std::string Errno(int e);

}  // namespace nimbra
