/*
 * Pushes out buffered output, then exits without unwinding the callers' local objects.
 */
#include "base/process_exit.h"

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

}  // namespace base
