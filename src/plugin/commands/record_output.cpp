/*
 * Checks status words, builds the fixed metadata member and writes finished lines straight to
 * standard output.
 */
#include "plugin/commands/record_output.h"

#include <cctype>
#include <string>

#include "sdk/terminal/console.h"

namespace ovra::commands {

bool IsPassOrFail(std::string_view status) {
  std::string lower(status);
  // The cast is needed because std::tolower is undefined for negative values, which a non-ASCII
  // char can be.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "pass" || lower == "fail";
}

base::json::Value CustomMetadata() { return base::json::Value{{"event_source", "OVRA_CLI"}}; }

void SayPlain(std::string_view line) {
  std::string text(line);
  text += '\n';
  auto& out = sdk::terminal::StdoutWriter();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushed at once, so a reader on a pipe does not wait for the buffer to fill.
  out.flush();
}

}  // namespace ovra::commands
