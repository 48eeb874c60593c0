// Text from outside (file names, server answers, option values) made safe to print on a terminal
// or in a log a pipeline reads: it can neither start a line of its own nor send the terminal a
// control sequence.
#pragma once

#include <string>
#include <string_view>

namespace base {

// `text` with every control character written as an escape: \a \b \t \n \v \f \r by name, other
// C0 controls and DEL as \x1b style, the C1 controls (U+0080 to U+009F, and lone bytes 0x80 to
// 0x9F that are not part of a UTF-8 character) as \u009b and \x9b style. Everything else, other
// UTF-8 characters and backslashes included, is left as it is, so text without control
// characters comes back unchanged.
std::string Printable(std::string_view text);

}  // namespace base
