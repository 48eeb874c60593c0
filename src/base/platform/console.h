// The console a process writes to, where the platform has one apart from its byte streams: on
// Windows, the console window behind standard output, written in UTF-16 with text attributes for
// colour. Other systems have terminals that take bytes and escape sequences, and no console here.
// One implementation per platform (console_posix.cpp, console_windows.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace base::platform {

class Console {
 public:
  virtual ~Console() = default;

  // The console behind standard output; null when standard output is not a console (a pipe, a
  // file) and always null on systems without consoles.
  static std::unique_ptr<Console> ForStandardOutput();

  // The text attributes in force when the process started (the console's colours).
  virtual uint16_t InitialAttributes() const = 0;
  // Sets the attributes of the text written from now on; false when the console refused.
  virtual bool SetAttributes(uint16_t attributes) = 0;
  // Writes UTF-8 text, shown as such whatever the console's code page; false when a write failed.
  virtual bool WriteUtf8(std::string_view text) = 0;
};

// The output code page of the console the process is attached to (for example 932 for
// Japanese); 0 when there is none, and always 0 on systems without code pages.
unsigned ConsoleOutputCodePage();

}  // namespace base::platform
