// The platform's console: the terminal test of a stream, the standard-output writer the UI uses
// and the console's output code page, over the platform's console (base/platform/console.h). On
// systems whose terminals understand ANSI sequences the writer passes
// bytes through; on a Windows console it turns the UI's colour sequences into console text
// attributes (console_ansi.h), and passes bytes through when standard output is redirected.
#pragma once

#include <ostream>

#include "base/platform/terminal.h"

namespace sdk::terminal {

// Whether file descriptor `fd` is a terminal.
using base::platform::IsTerminal;

// Standard output as a stream without its own buffer: each write of the stream is one write to
// the descriptor, made after the C stdio buffer of standard output has been flushed, so output
// through this stream stays in order with output through std::cout and printf.
std::ostream& StdoutWriter();

// The output code page of the console the process is attached to (for example 932 for Japanese);
// 0 when there is none, and always 0 on systems without code pages.
unsigned ConsoleOutputCodePage();

}  // namespace sdk::terminal
