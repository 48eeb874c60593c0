// Validity test for JSON documents that are only checked, never read into values (uploaded
// result files can be large): one pass, no tree, no recursion, so any nesting depth is safe.
#pragma once

#include <string_view>

#include "base/result.h"

namespace base {

// Succeeds when `text` is exactly one JSON text (RFC 8259): an object, array, string, number,
// true, false or null, optionally surrounded by JSON white space, with nothing after it. Strings
// must be valid UTF-8 with valid escapes; control characters must be escaped. Otherwise returns an
// error naming the first fault and its byte offset.
Result<void> CheckJson(std::string_view text);

// Shorthand for CheckJson(text).has_value().
bool IsValidJson(std::string_view text);

}  // namespace base
