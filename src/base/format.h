// Formatting of the system's message texts: a format text whose verbs are replaced, in order, by
// the arguments.
//   %s  a text argument as it is
//   %d  an integer argument in decimal (a JSON integer too)
//   %v  any argument in its default form: a text as it is, integers in decimal, true/false, a
//       floating value and decoded JSON in the value notation of json::Notation
//   %q  a text argument quoted as Quote does
//   %T  the argument's type name: string, int, uint, float64, bool; for decoded JSON
//       map[string]interface {}, []interface {}, string, bool, float64 (any number) or <nil>
//   %%  a percent sign (takes no argument)
// Between "%" and the verb, "-" (left-align) and a decimal width pad the replacement with blanks
// to that many bytes. A verb without an argument writes "%!v(MISSING)" (its own letter for v); a
// verb that does not fit its argument writes "%!d(type=value)" with %T and %v of the argument; a
// "%" at the end writes "%!(NOVERB)"; surplus arguments are appended as
// "%!(EXTRA type=value, type=value)".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"

namespace base {

class Arg {
 public:
  Arg(std::string_view s) : v_(std::string(s)) {}
  Arg(const std::string& s) : v_(s) {}
  Arg(const char* s) : v_(std::string(s ? s : "")) {}
  Arg(bool b) : v_(b) {}
  Arg(int i) : v_(static_cast<int64_t>(i)) {}
  Arg(long i) : v_(static_cast<int64_t>(i)) {}
  Arg(long long i) : v_(static_cast<int64_t>(i)) {}
  Arg(unsigned i) : v_(static_cast<int64_t>(i)) {}
  Arg(unsigned long i) : v_(static_cast<uint64_t>(i)) {}
  Arg(unsigned long long i) : v_(static_cast<uint64_t>(i)) {}
  Arg(double d) : v_(d) {}
  Arg(const json::Value& j) : v_(j) {}

  using Variant = std::variant<std::string, int64_t, uint64_t, double, bool, json::Value>;
  const Variant& value() const { return v_; }

 private:
  Variant v_;
};

std::string Sprintf(std::string_view format, const std::vector<Arg>& args);

template <class... A>
std::string Format(std::string_view format, const A&... args) {
  return Sprintf(format, std::vector<Arg>{Arg(args)...});
}

// `s` between double quotes: `"` and `\` escaped with a backslash; \a \b \f \n \r \t \v for
// those control bytes; other bytes below 0x20, 0x7F and bytes that do not start a complete UTF-8
// sequence as \x and two lower-case hex digits; everything else, UTF-8 sequences included, as is.
std::string Quote(std::string_view s);

}  // namespace base
