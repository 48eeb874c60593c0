// The lines pipelines read from a command's standard output.
#pragma once

#include <string_view>

namespace ovra::commands {

// `line` and a line break on standard output in one write, not through the UI (no colour, no
// translation): the success lines and the gate banner, which pipelines read.
void SayPlain(std::string_view line);

}  // namespace ovra::commands
