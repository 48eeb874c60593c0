#include "sdk/configuration/env_vars.h"

#include "base/platform/env.h"

namespace sdk::configuration {
namespace {

std::string& SettingPrefix() {
  static std::string prefix;
  return prefix;
}

}  // namespace

void SetSettingPrefix(std::string prefix) { SettingPrefix() = std::move(prefix); }

std::optional<std::string> SdkSetting(std::string_view name) {
  if (const std::string& prefix = SettingPrefix(); !prefix.empty()) {
    std::optional<std::string> own = base::platform::GetEnv(prefix + std::string(name));
    if (own && !own->empty()) return own;
  }
  return base::platform::GetEnv(std::string(kSettingPrefix) + std::string(name));
}

std::string Env::Get() const {
  for (const auto& name : names) {
    std::string v = base::platform::GetEnvOrEmpty(name);
    if (!v.empty()) return v;
  }
  return {};
}

base::Result<> Env::Set(const std::string& value) const {
  for (const auto& name : names) {
    if (auto r = base::platform::SetEnv(name, value); !r) return r;
  }
  return {};
}

}  // namespace sdk::configuration
