#include "sdk/terminal/console.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <streambuf>
#include <string>

#include "sdk/terminal/console_ansi.h"

namespace sdk::terminal {
namespace {

// Standard output. When it is a console, text goes through WriteConsoleW (so UTF-8 shows
// whatever the console's code page) and the UI's colour sequences become console text
// attributes; otherwise (a pipe, a file) the bytes are written unchanged.
class ConsoleBuf final : public std::streambuf {
 public:
  ConsoleBuf() : handle_(GetStdHandle(STD_OUTPUT_HANDLE)), translator_(InitialAttributes()) {
    DWORD mode = 0;
    console_ = handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr && GetConsoleMode(handle_, &mode);
  }

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    char c = traits_type::to_char_type(ch);
    return WriteAll(&c, 1) ? ch : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override { return WriteAll(s, n) ? n : 0; }
  int sync() override { return console_ && !Play(translator_.Finish()) ? -1 : 0; }

 private:
  uint16_t InitialAttributes() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(handle_, &info)) return info.wAttributes;
    return kConsoleRed | kConsoleGreen | kConsoleBlue;
  }

  bool WriteAll(const char* s, std::streamsize n) {
    std::fflush(stdout);
    if (console_) return Play(translator_.Feed(std::string_view(s, static_cast<size_t>(n))));
    while (n > 0) {
      DWORD written = 0;
      const DWORD chunk = n > (1 << 30) ? DWORD{1} << 30 : static_cast<DWORD>(n);
      if (!WriteFile(handle_, s, chunk, &written, nullptr)) return false;
      s += written;
      n -= written;
    }
    return true;
  }

  bool Play(const std::vector<ConsoleStep>& steps) {
    bool ok = true;
    for (const ConsoleStep& step : steps) {
      if (step.setAttributes) {
        ok = SetConsoleTextAttribute(handle_, step.attributes) && ok;
        continue;
      }
      const int len = static_cast<int>(step.text.size());
      const int wide = MultiByteToWideChar(CP_UTF8, 0, step.text.data(), len, nullptr, 0);
      std::wstring text(static_cast<size_t>(wide), L'\0');
      MultiByteToWideChar(CP_UTF8, 0, step.text.data(), len, text.data(), wide);
      for (size_t done = 0; done < text.size();) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>((std::min<size_t>)(text.size() - done, 8192));
        if (!WriteConsoleW(handle_, text.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
      }
    }
    return ok;
  }

  HANDLE handle_;
  bool console_ = false;
  AnsiTranslator translator_;
};

}  // namespace

std::ostream& StdoutWriter() {
  static ConsoleBuf buf;
  static std::ostream stream(&buf);
  return stream;
}

unsigned ConsoleOutputCodePage() { return GetConsoleOutputCP(); }

}  // namespace sdk::terminal
