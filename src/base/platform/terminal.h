// The terminal: whether a stream is one, and reading an answer from it without showing it.
// One implementation per platform (terminal_posix.cpp, terminal_windows.cpp).
#pragma once

#include <string>

#include "base/result.h"

namespace base::platform {

// Whether the C runtime's descriptor `fd` (0 standard input, 1 standard output, 2 standard
// error) is a terminal.
bool IsTerminal(int fd);

// The exit status of a process whose hidden read the user interrupted.
inline constexpr int kInterruptExitStatus = 2;

// One line typed at the terminal behind standard input, with its echo off for the read and the
// terminal put back as it was afterwards, whatever happens. The line break (and a carriage return
// before it) is dropped; nothing else is trimmed, blanks in a password are part of it. An
// interrupt or termination signal during the read puts the terminal back, flushes the C streams
// and ends the process at once with kInterruptExitStatus (ExitProcessNow); otherwise those
// signals keep their usual handling. Errors: the system's reason, or "EOF" when the input ends
// before a line break. Call only when IsTerminal(0).
Result<std::string> ReadHiddenLine();

}  // namespace base::platform
