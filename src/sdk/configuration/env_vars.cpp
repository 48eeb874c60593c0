/*
 * Reads a setting from its first non-empty name and writes it under all its names until one fails.
 */
#include "sdk/configuration/env_vars.h"

#include "base/platform/env.h"

namespace sdk::configuration {

std::string Env::Get() const {
  for (const auto& name : names) {
    std::string v = base::GetEnvOrEmpty(name);
    if (!v.empty()) return v;
  }
  return {};
}

base::Result<> Env::Set(const std::string& value) const {
  for (const auto& name : names) {
    // Names set before a failure keep the new value.
    if (auto r = base::SetEnv(name, value); !r) return r;
  }
  return {};
}

}  // namespace sdk::configuration
