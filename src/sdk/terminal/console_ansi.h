// Translation of the ANSI colour sequences the UI writes into console text attributes, for
// consoles that do not interpret them (the Windows console writer, console_windows.cpp). Pure
// text processing, so that it is tested on every platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sdk::terminal {

// Console text attribute bits, as the Windows console defines them.
inline constexpr uint16_t kConsoleBlue = 0x1, kConsoleGreen = 0x2, kConsoleRed = 0x4, kConsoleBright = 0x8;

// One step of console output: text to write (UTF-8, no escape byte in it) or new text attributes.
struct ConsoleStep {
  bool setAttributes = false;
  uint16_t attributes = 0;
  std::string text;
  bool operator==(const ConsoleStep&) const = default;
};

// Splits output into text and attribute changes. A sequence is ESC "[", an optional one- or
// two-digit number with an optional ";" and a second one, then "m", "|" or "K" (the sequences
// Decolorize removes). Select-graphic-rendition ("m") parameters: none or 0 restores the
// attributes the console had at start, 1 sets and 22 clears brightness, 30-37 choose a
// foreground colour and 39 restores the original one, 40-47 a background colour and 49 the
// original one; others change nothing. "|" and "K" sequences, and an ESC that starts no
// sequence, are dropped, so no escape byte reaches the console. A sequence or UTF-8 character
// cut off at the end of one piece of output is completed by the next (Feed) or written as it is
// (Finish).
class AnsiTranslator {
 public:
  explicit AnsiTranslator(uint16_t defaults) : defaults_(defaults), current_(defaults) {}

  std::vector<ConsoleStep> Feed(std::string_view bytes);
  std::vector<ConsoleStep> Finish();

 private:
  void Apply(int code);

  uint16_t defaults_;
  uint16_t current_;
  std::string carry_;
};

}  // namespace sdk::terminal
