// The one way the plug-in's run code reads the process environment, so checks that depend on it
// can be driven by a table in tests.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ovra {

// Reads one environment variable: nullopt when it is not defined, its value (possibly empty)
// when it is. Pipeline checks tell "present" (defined) from "set" (defined and non-empty).
using EnvReader = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
std::optional<std::string> ProcessEnv(std::string_view name);

}  // namespace ovra
