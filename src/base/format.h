// printf-style formatting with the verbs the system's message formats use:
//   %s text, %d integer, %v a value in its default form (the value notation for decoded JSON),
//   %q a double-quoted, escaped text, %T the value's type name, %% a percent sign.
// Flags "-" (left-align) and a decimal width are honoured for every verb.
// A verb without an argument writes "%!v(MISSING)"; surplus arguments are appended as
// "%!(EXTRA type=value, ...)"; a verb that does not fit its argument writes "%!d(type=value)".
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

// Go-style quoting of a text: "...", with \" \\ \n \t and friends, other control bytes and
// invalid UTF-8 as \x escapes.
std::string Quote(std::string_view s);

}  // namespace base
