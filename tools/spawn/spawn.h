// Starting a program with posix_spawn, for the host stand-in (tools/nimbra) and the tests
// (tests/support/process.h): the one place that sets up a child's descriptors, working directory,
// environment and signals. Linux only, as those programs are.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace spawn {

struct Child {
  std::vector<std::string> argv;  // argv[0] is the program path, not looked up in PATH
  // The child's whole environment; nullopt: this process's own.
  std::optional<std::map<std::string, std::string>> env;
  std::string cwd;  // the child's working directory; empty: this process's
  int in = -1;      // the child's descriptor 0; -1: /dev/null
  int out = 1;      // the child's descriptor 1
  int err = 2;      // the child's descriptor 2
  // The child starts with default signal dispositions and an empty signal mask, whatever this
  // process set; false: it inherits them.
  bool defaultSignals = false;
};

// Starts `child`; its process id. Errors: "no program given", "cannot start PROGRAM: REASON".
base::Result<pid_t> Start(const Child& child);

}  // namespace spawn
