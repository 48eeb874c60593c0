#include "base/platform/env.h"

#include <utility>

namespace base::platform {
namespace {

// The reader of the innermost live ScopedEnvReader; null (constant-initialised, nothing to do at
// start-up) reads the process environment.
const EnvLookup* g_reader = nullptr;

}  // namespace

std::optional<std::string> GetEnv(std::string_view name) {
  if (g_reader != nullptr) return (*g_reader)(name);
  return ProcessEnvironmentValue(name);
}

std::string GetEnvOrEmpty(std::string_view name) { return GetEnv(name).value_or(std::string()); }

ScopedEnvReader::ScopedEnvReader(EnvLookup lookup) : lookup_(std::move(lookup)), previous_(g_reader) {
  g_reader = &lookup_;
}

ScopedEnvReader::~ScopedEnvReader() { g_reader = previous_; }

}  // namespace base::platform
