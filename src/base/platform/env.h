// The process environment, read in one place. Tests replace the reader for their scope
// (ScopedEnvReader) instead of changing the real environment; code that takes a reader as a
// parameter passes GetEnv as the default.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base::platform {

// Reads one variable: nullopt when it is not defined, its value (possibly empty) when it is.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The variable `name`: from the innermost live ScopedEnvReader, otherwise from the process
// environment. Nothing is read or copied at start-up; each call asks anew.
std::optional<std::string> GetEnv(std::string_view name);

// The process environment itself, whatever ScopedEnvReader is alive.
std::optional<std::string> ProcessEnvironmentValue(std::string_view name);

// The same as GetEnv with "not defined" and "empty" alike: the value, or an empty text.
std::string GetEnvOrEmpty(std::string_view name);

// Sets `name` to `value` in the process environment, for later reads and for child processes.
// Errors: "setenv NAME: reason".
Result<> SetEnv(const std::string& name, const std::string& value);

// Removes `name` from the process environment; nothing when it is not defined.
// Errors: "unsetenv NAME: reason".
Result<> UnsetEnv(const std::string& name);

// While alive, GetEnv answers from `lookup`. For tests; set up and torn down on one thread, in
// nested order.
class ScopedEnvReader {
 public:
  explicit ScopedEnvReader(EnvLookup lookup);
  ~ScopedEnvReader();
  ScopedEnvReader(const ScopedEnvReader&) = delete;
  ScopedEnvReader& operator=(const ScopedEnvReader&) = delete;

 private:
  EnvLookup lookup_;
  const EnvLookup* previous_;
};

// The name the program was started under (its argv[0]) as the system recorded it; nullopt when
// the system keeps none.
std::optional<std::string> ProgramInvocationName();

// The home directory by the platform's own rule, for when HOMEDRIVE/HOMEPATH and USERPROFILE
// name none: on POSIX systems HOME, else what the account records give the user the process
// runs as; on Windows empty, because those variables are the whole rule there. Empty when there
// is none.
std::string PlatformHomeDirectory();

}  // namespace base::platform

// Plug-ins built on the SDK's first headers name these in `base`; those names stay valid.
namespace base {
using platform::EnvLookup;
using platform::GetEnv;
using platform::GetEnvOrEmpty;
using platform::PlatformHomeDirectory;
using platform::ProcessEnvironmentValue;
using platform::ProgramInvocationName;
using platform::ScopedEnvReader;
using platform::SetEnv;
using platform::UnsetEnv;
}  // namespace base
