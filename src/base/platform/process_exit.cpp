/*
 * Flushes buffered output, then ends the process through std::exit, or through std::_Exit, which
 * skips handlers and destructors.
 */
#include "base/platform/process_exit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace base {

void ExitProcess(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::exit(status);
}

void ExitProcessNow(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace base
