#include "base/platform/process_exit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace base::platform {
namespace {

void FlushAll() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

ExitHook exitHook = nullptr;

}  // namespace

void SetExitHook(ExitHook hook) { exitHook = hook; }

void ExitProcess(int status) {
  FlushAll();
  // Taken first, so that an end inside the hook exits at once instead of calling it again.
  if (ExitHook hook = std::exchange(exitHook, nullptr)) {
    status = hook(status);
    FlushAll();
  }
  std::exit(status);
}

void ExitProcessNow(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace base::platform
