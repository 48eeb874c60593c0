// What the record commands put into every record they send.
#pragma once

#include <string_view>

#include "base/json.h"

namespace ovra::commands {

// Whether a status option is "pass" or "fail" in any letter case.
bool IsPassOrFail(std::string_view status);

// The `custom_metadata` member every record carries: {"event_source":"OVRA_CLI"}.
base::json::Value CustomMetadata();

}  // namespace ovra::commands
