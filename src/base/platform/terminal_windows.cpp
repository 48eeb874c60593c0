// The terminal on Windows is the console: echo is a console input mode, and Ctrl-C and Ctrl-Break
// reach a control handler that the system runs on a thread of its own (the interrupt watcher).
#include <windows.h>
#include <io.h>

#include <atomic>
#include <string>

#include "base/platform/process_exit.h"
#include "base/platform/terminal.h"
#include "base/platform/wide_windows.h"

namespace base::platform {
namespace {

// The console input mode to put back when an interrupt ends the process during a hidden read.
std::atomic<HANDLE> g_input{nullptr};
std::atomic<DWORD> g_savedMode{0};

BOOL WINAPI OnInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (HANDLE in = g_input.load()) ::SetConsoleMode(in, g_savedMode.load());
  // The main flow is blocked in the read: end the process from here without running destructors
  // under its feet, after pushing out what has been written so far.
  ExitProcessNow(kInterruptExitStatus);
}

// For the duration of one hidden read: echo off, the interrupt handler installed; both undone
// when it goes.
class HiddenInput {
 public:
  explicit HiddenInput(HANDLE in) : in_(in) {}
  Result<> Begin() {
    if (!::GetConsoleMode(in_, &saved_)) return Fail(SystemErrorText(::GetLastError()));
    g_savedMode = saved_;
    g_input = in_;
    if (!::SetConsoleCtrlHandler(OnInterrupt, TRUE)) return Fail(SystemErrorText(::GetLastError()));
    handler_ = true;
    DWORD quiet = (saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
    if (!::SetConsoleMode(in_, quiet)) return Fail(SystemErrorText(::GetLastError()));
    changed_ = true;
    return {};
  }
  ~HiddenInput() {
    if (changed_) ::SetConsoleMode(in_, saved_);
    g_input = nullptr;
    if (handler_) ::SetConsoleCtrlHandler(OnInterrupt, FALSE);
  }
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;

 private:
  HANDLE in_;
  DWORD saved_ = 0;
  bool handler_ = false;
  bool changed_ = false;
};

}  // namespace

bool IsTerminal(int fd) {
  intptr_t h = _get_osfhandle(fd);
  if (h == -1 || h == -2) return false;
  DWORD mode = 0;
  return ::GetConsoleMode(reinterpret_cast<HANDLE>(h), &mode) != 0;
}

Result<std::string> ReadHiddenLine() {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  HiddenInput hidden(in);
  if (auto begun = hidden.Begin(); !begun) return std::unexpected(begun.error());
  std::wstring line;
  for (;;) {
    wchar_t buf[256];
    DWORD got = 0;
    if (!::ReadConsoleW(in, buf, 256, &got, nullptr)) {
      DWORD code = ::GetLastError();
      // An interrupt aborts the read; the handler is ending the process meanwhile.
      if (code == ERROR_OPERATION_ABORTED) {
        ::Sleep(INFINITE);
      }
      return Fail(SystemErrorText(code));
    }
    if (got == 0) return Fail("EOF");
    line.append(buf, got);
    if (size_t nl = line.find(L'\n'); nl != std::wstring::npos) {
      line.resize(nl);
      break;
    }
    // Ctrl-Z at the start of a line is the console's end of input.
    if (line == L"\x1a\r\n" || line == L"\x1a") return Fail("EOF");
  }
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  return Narrow(line);
}

}  // namespace base::platform
