#include "plugin/commands/plain_output.h"

#include <string>

#include "sdk/terminal/console.h"

namespace ovra::commands {

void SayPlain(std::string_view line) {
  std::string text(line);
  text += '\n';
  auto& out = sdk::terminal::StdoutWriter();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
}

}  // namespace ovra::commands
