#include <pwd.h>
#include <unistd.h>

#include <cerrno>  // program_invocation_name, with _GNU_SOURCE
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/platform/env.h"
#include "base/platform/name_service.h"

namespace base::platform {

std::optional<std::string> ProcessEnvironmentValue(std::string_view name) {
  // A string_view need not end in a zero, which getenv requires, hence the temporary string.
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

Result<> SetEnv(const std::string& name, const std::string& value) {
  if (::setenv(name.c_str(), value.c_str(), 1) != 0) return Fail("setenv " + name + ": " + std::strerror(errno));
  return {};
}

Result<> UnsetEnv(const std::string& name) {
  if (::unsetenv(name.c_str()) != 0) return Fail("unsetenv " + name + ": " + std::strerror(errno));
  return {};
}

std::optional<std::string> ProgramInvocationName() {
  if (program_invocation_name == nullptr) return std::nullopt;
  return std::string(program_invocation_name);
}

std::string PlatformHomeDirectory() {
  // An empty HOME counts as not defined and falls through to the account records.
  if (std::string home = GetEnvOrEmpty("HOME"); !home.empty()) return home;
  UseBuiltInNameServices();
  std::vector<char> buf(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // getpwuid_r returns 0 even when the user has no entry; only `found` staying null tells. The
  // strings of `pw` lie in `buf`, so the directory is copied into the result before `buf` goes.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return {};
}

}  // namespace base::platform
