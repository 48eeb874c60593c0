// The one way the program ends itself: flush what the streams hold, then exit.
#pragma once

namespace base {

// Flushes standard output and standard error (C++ streams and stdio), then exits with `status`.
[[noreturn]] void ExitProcess(int status);

}  // namespace base
