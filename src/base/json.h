// Writing JSON values in the exact forms the system puts on the wire, in files and in traces.
//
// Values are nlohmann values: `Value` keeps object members in ascending byte order of their
// names (std::map), `OrderedValue` keeps them in insertion order. Strings are escaped as standard
// JSON plus `<` `>` `&` as \u003c \u003e \u0026 and U+2028/U+2029 as \u2028/\u2029; invalid UTF-8
// bytes become \ufffd. Integers stored as integers are written exactly; floating values in the
// shortest form that reads back the same, as JavaScript prints numbers (2, 1.5, 1e+21, 1e-7).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace base::json {

using Value = nlohmann::json;
using OrderedValue = nlohmann::ordered_json;

enum class Style {
  Compact,   // no blanks or line breaks outside strings
  Indented,  // two spaces per level, ": " after names, {} and [] for empty containers
};

std::string Write(const Value& v, Style style = Style::Compact);
std::string Write(const OrderedValue& v, Style style = Style::Compact);

// Appends `s` as a quoted, escaped JSON string.
void AppendString(std::string& out, std::string_view s);

// A double in JavaScript's shortest form: plain decimal for 1e-6 <= |x| < 1e21, exponent
// form ("1e+21", "1.5e-7") outside; -0 is "0". Non-finite values (not valid JSON) give "null".
std::string FormatNumber(double x);

// The value notation used in trace lines and error texts: "map[k:v k2:v2]" (members sorted),
// "[a b]", strings bare, numbers as doubles in Go's %v form (404, 1e+06, 1.5e-05), "<nil>".
std::string Notation(const Value& v);
// One number in the value notation: shortest digits, exponent form ("1e+06", "1.5e-05") when
// the decimal exponent is below -4 or at least 6, plain decimal otherwise.
std::string NotationNumber(double x);

// Parses text as JSON through ParseBounded (json_read.h): a discarded value on failure; never throws.
Value Parse(std::string_view text);

}  // namespace base::json
