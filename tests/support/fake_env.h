// Environment variables faked for one scope, through base::platform::ScopedEnvReader: while the object
// lives, base::platform::GetEnv answers the names set here from here, and every other name from the process
// environment. The process environment itself is left alone, so nothing leaks into later tests.
//
//   support::FakeEnv env{{"NIMBRA_HOME", dir.str()}, {"HOMEDRIVE", std::nullopt}};  // nullopt: not defined
//   env.Set("NIMBRA_TRACE", "true");
// Header-only, for the Windows test program too. Set up and torn down on one thread, in nested
// order, as ScopedEnvReader asks.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/platform/env.h"

namespace support {

class FakeEnv {
 public:
  FakeEnv() = default;
  FakeEnv(std::initializer_list<std::pair<const std::string, std::optional<std::string>>> values)
      : values_(values.begin(), values.end()) {}
  FakeEnv(const FakeEnv&) = delete;
  FakeEnv& operator=(const FakeEnv&) = delete;

  // `value` nullopt: the variable reads as not defined.
  void Set(const std::string& name, std::optional<std::string> value) { values_[name] = std::move(value); }

 private:
  std::map<std::string, std::optional<std::string>, std::less<>> values_;
  base::platform::ScopedEnvReader reader_{[this](std::string_view name) -> std::optional<std::string> {
    if (auto it = values_.find(name); it != values_.end()) return it->second;
    return base::platform::ProcessEnvironmentValue(name);
  }};
};

}  // namespace support
