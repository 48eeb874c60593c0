/*
 * Writes standard output on Windows, either to a console or unchanged to a pipe or file, as
 * decided once at construction. For a console, Write feeds the bytes to the translator and Play
 * carries out the resulting steps in order; sync plays what the translator still holds back.
 */
#include "sdk/terminal/console.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "base/platform/file.h"
#include "sdk/terminal/console_ansi.h"
#include "sdk/terminal/stdout_buf.h"

namespace sdk::terminal {
namespace {

// Standard output. When it is a console, text goes through WriteConsoleW (so UTF-8 shows
// whatever the console's code page) and the UI's colour sequences become console text
// attributes; otherwise (a pipe, a file) the bytes are written unchanged.
class ConsoleBuf final : public StdoutBuf {
 public:
  // Members initialise in declaration order, so handle_ must stay declared before translator_,
  // whose initialiser queries it.
  ConsoleBuf() : handle_(GetStdHandle(STD_OUTPUT_HANDLE)), translator_(InitialAttributes()) {
    DWORD mode = 0;
    // GetConsoleMode fails for pipes and files, which makes it the console test; the mode itself
    // is not used.
    console_ = handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr && GetConsoleMode(handle_, &mode);
  }

 protected:
  bool Write(std::string_view bytes) override {
    return console_ ? Play(translator_.Feed(bytes)) : redirected_.WriteAll(bytes);
  }
  // Flushing inside a sequence ends it: a held ESC "[1" comes out as the text "[1".
  int sync() override { return console_ && !Play(translator_.Finish()) ? -1 : 0; }

 private:
  uint16_t InitialAttributes() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(handle_, &info)) return info.wAttributes;
    return kConsoleRed | kConsoleGreen | kConsoleBlue;
  }

  bool Play(const std::vector<ConsoleStep>& steps) {
    bool ok = true;
    for (const ConsoleStep& step : steps) {
      if (step.setAttributes) {
        // A failed color change is reported at the end but does not stop the text after it.
        ok = SetConsoleTextAttribute(handle_, step.attributes) && ok;
        continue;
      }
      const int len = static_cast<int>(step.text.size());
      // The first call only measures, the second fills the buffer.
      const int wide = MultiByteToWideChar(CP_UTF8, 0, step.text.data(), len, nullptr, 0);
      std::wstring text(static_cast<size_t>(wide), L'\0');
      MultiByteToWideChar(CP_UTF8, 0, step.text.data(), len, text.data(), wide);
      for (size_t done = 0; done < text.size();) {
        DWORD written = 0;
        // 20000 units go out as 8192, 8192 and 3616; the parentheses around std::min keep the
        // windows.h macro from expanding.
        const DWORD chunk = static_cast<DWORD>((std::min<size_t>)(text.size() - done, 8192));
        if (!WriteConsoleW(handle_, text.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
      }
    }
    return ok;
  }

  HANDLE handle_;
  bool console_ = false;
  base::OutputFile redirected_ = base::OutputFile::StandardOutput();
  AnsiTranslator translator_;
};

}  // namespace

StdoutBuf& PlatformStdoutBuf() {
  static ConsoleBuf buf;
  return buf;
}

unsigned ConsoleOutputCodePage() { return GetConsoleOutputCP(); }

}  // namespace sdk::terminal
