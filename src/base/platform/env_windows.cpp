// The environment on Windows, through the wide functions: names and values are UTF-8 inside the
// program whatever the system's code page.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "base/platform/env.h"
#include "base/platform/wide_windows.h"

namespace base::platform {

std::optional<std::string> ProcessEnvironmentValue(std::string_view name) {
  std::wstring wname = Widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // defined and empty
    }
    if (n < value.size()) {
      value.resize(n);
      return Narrow(value);
    }
    value.resize(n);  // n counts the terminating zero when the buffer was too small
  }
}

Result<> SetEnv(const std::string& name, const std::string& value) {
  // The C runtime keeps a copy of its own, which getenv and child processes of _spawn read. It
  // goes first: an empty value removes the variable there, and from the process too, which the
  // call after it puts back, defined and empty.
  _wputenv_s(Widen(name).c_str(), Widen(value).c_str());
  if (!::SetEnvironmentVariableW(Widen(name).c_str(), Widen(value).c_str()))
    return Fail("setenv " + name + ": " + SystemErrorText(::GetLastError()));
  return {};
}

Result<> UnsetEnv(const std::string& name) {
  // An empty value removes the variable from the C runtime's copy; a null one from the process.
  _wputenv_s(Widen(name).c_str(), L"");
  if (!::SetEnvironmentVariableW(Widen(name).c_str(), nullptr) && ::GetLastError() != ERROR_ENVVAR_NOT_FOUND)
    return Fail("unsetenv " + name + ": " + SystemErrorText(::GetLastError()));
  return {};
}

std::optional<std::string> ProgramInvocationName() {
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!args) return std::nullopt;
  std::optional<std::string> name;
  if (count > 0) name = Narrow(args[0]);
  ::LocalFree(args);
  return name;
}

std::string PlatformHomeDirectory() {
  // HOMEDRIVE/HOMEPATH and USERPROFILE, read first by the location rules, are the whole rule on
  // Windows: with none of them set the home is empty (HOME, which some shells set, is not read).
  return {};
}

}  // namespace base::platform
