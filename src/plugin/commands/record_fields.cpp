/*
 * Recognises pass and fail status words regardless of ASCII letter case, and builds the metadata
 * object that marks a record's source.
 */
#include "plugin/commands/record_fields.h"

#include <string>

#include "base/strings.h"

namespace ovra::commands {

bool IsPassOrFail(std::string_view status) {
  std::string lower = base::AsciiLower(status);
  return lower == "pass" || lower == "fail";
}

base::json::Value CustomMetadata() { return base::json::Value{{"event_source", "OVRA_CLI"}}; }

}  // namespace ovra::commands
