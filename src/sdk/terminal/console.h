// The platform's console: the terminal test of a stream and the standard-output writer the UI
// uses. On systems whose terminals understand ANSI sequences the writer passes bytes through.
#pragma once

#include <ostream>

#include "base/terminal.h"

namespace sdk::terminal {

// Whether file descriptor `fd` is a terminal.
using base::IsTerminal;

// Standard output as a stream without its own buffer: each write of the stream is one write to
// the descriptor, made after the C stdio buffer of standard output has been flushed, so output
// through this stream stays in order with output through std::cout and printf.
std::ostream& StdoutWriter();

}  // namespace sdk::terminal
