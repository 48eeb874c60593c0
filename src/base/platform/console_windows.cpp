#include <windows.h>

#include <algorithm>
#include <string>

#include "base/platform/console.h"

namespace base::platform {
namespace {

class WindowsConsole final : public Console {
 public:
  explicit WindowsConsole(HANDLE handle) : handle_(handle) {}

  // Reads the attributes in effect at the moment of the call, so ask before the first
  // SetAttributes. If the query fails, the three colour bits stand in: plain white on black.
  uint16_t InitialAttributes() const override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(handle_, &info)) return info.wAttributes;
    return FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
  }

  bool SetAttributes(uint16_t attributes) override { return SetConsoleTextAttribute(handle_, attributes); }

  bool WriteUtf8(std::string_view text) override {
    const int len = static_cast<int>(text.size());
    // With no output buffer the call only returns the number of UTF-16 units needed; the second
    // call fills a string of that size.
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), len, nullptr, 0);
    std::wstring chars(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), len, chars.data(), wide);
    for (size_t done = 0; done < chars.size();) {
      DWORD written = 0;
      // Long text goes out in pieces: 20000 units as 8192, 8192 and 3616. The parentheses around
      // std::min keep the min macro of windows.h from expanding.
      const DWORD chunk = static_cast<DWORD>((std::min<size_t>)(chars.size() - done, 8192));
      // A write that reports success but zero units also ends the loop, which would otherwise
      // never advance.
      if (!WriteConsoleW(handle_, chars.data() + done, chunk, &written, nullptr) || written == 0) return false;
      done += written;
    }
    return true;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<Console> Console::ForStandardOutput() {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails for a file or a pipe, which is how redirected output is told from a
  // console.
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) return nullptr;
  return std::make_unique<WindowsConsole>(handle);
}

unsigned ConsoleOutputCodePage() { return GetConsoleOutputCP(); }

}  // namespace base::platform
