// The plug-in's run code takes its environment reader as a parameter, base::platform::GetEnv by default,
// so checks that depend on the environment can be driven by a table in tests.
#pragma once

#include "base/platform/env.h"

namespace ovra {

// Reads one environment variable: nullopt when it is not defined, its value (possibly empty)
// when it is. Pipeline checks tell "present" (defined) from "set" (defined and non-empty).
using EnvReader = base::platform::EnvLookup;

}  // namespace ovra
