// Writing JSON values in the exact forms the system puts on the wire, in files and in traces.
//
// Values are nlohmann values: `Value` keeps object members in ascending byte order of their
// names (std::map), `OrderedValue` keeps them in insertion order. Strings are escaped as standard
// JSON plus `<` `>` `&` as \u003c \u003e \u0026 and U+2028/U+2029 as \u2028/\u2029; invalid UTF-8
// bytes become \ufffd. Integers stored as integers are written exactly; floating values as
// FormatNumber writes them (2, 1.5, 1e+21, 1e-7).
#pragma once

#include <cstddef>
#include <cstdint>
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

// A double as the fewest significant digits that read back as the same double: plain decimal for
// 1e-6 <= |x| < 1e21 (no exponent, no trailing zeros, no point for a whole number), otherwise
// digits with an exponent "e+NN"/"e-NN" without leading zeros ("1e+21", "1.5e-7"); -0 is "0".
// Non-finite values (not valid JSON) give "null".
std::string FormatNumber(double x);

// The value notation used in trace lines and error texts: an object as "map[k:v k2:v2]" (members
// in ascending order of their names), an array as "[a b]", strings bare, true/false, numbers as
// doubles in NotationNumber's form (404, 1e+06, 1.5e-05), null as "<nil>".
std::string Notation(const Value& v);
// One number in the value notation: the fewest significant digits that read back as the same
// double; exponent form with a sign and at least two exponent digits ("1e+06", "1.5e-05") when the
// decimal exponent is below -4 or at least 6, plain decimal otherwise.
std::string NotationNumber(double x);

// Turns every number inside `v` into a double in place, the one number type the configuration
// stores and the answers are read with (an integer beyond 2^53 keeps only a double's precision).
// False when `v` nests deeper than `maxDepth` levels (the top level is 1); `v` may then be partly
// converted. Iterative, so a hostile nesting cannot exhaust the stack.
bool NumbersToDoubles(Value& v, size_t maxDepth = SIZE_MAX);

// Parses text as JSON with the SDK's bounded reader (nesting and size limited): a discarded value
// on failure; never throws.
Value Parse(std::string_view text);

}  // namespace base::json
