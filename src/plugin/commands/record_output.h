// Small pieces the record commands share.
#pragma once

#include <string_view>

#include "base/json.h"

namespace ovra::commands {

// Whether a status option is "pass" or "fail" in any letter case.
bool IsPassOrFail(std::string_view status);

// The `custom_metadata` member every record carries: {"event_source":"OVRA_CLI"}.
base::json::Value CustomMetadata();

// `line` and a line break on standard output in one write, not through the UI (no colour, no
// translation): the success lines and the gate banner, which pipelines read.
void SayPlain(std::string_view line);

}  // namespace ovra::commands
