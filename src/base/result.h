// Errors as values: an operation that can fail returns Result<T>, whose error carries
// the text that the caller shows or passes on.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace base {

struct Error {
  std::string text;

  Error() = default;
  explicit Error(std::string t) : text(std::move(t)) {}
  const std::string& message() const { return text; }
  bool operator==(const Error&) const = default;
};

template <class T = void>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return base::Fail("bad input");`
inline std::unexpected<Error> Fail(std::string text) { return std::unexpected<Error>(Error(std::move(text))); }

}  // namespace base
