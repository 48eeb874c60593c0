// Errors as values: an operation that can fail returns Result<T>, whose error carries
// the text that the caller shows or passes on.
//
// The text is for people. A caller that must tell one failure from another tests its kind
// (`error.Is(kSomeKind)`), never the text, which may be translated or reworded.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace base {

// The identity of one kind of error. Each kind is a single object (an inline constexpr variable)
// defined beside the code that produces such errors; errors are compared with it by address.
struct ErrorKind {
  const char* name;  // for diagnostics; never compared
};

struct Error {
  std::string text;
  const ErrorKind* kind = nullptr;  // null: no kind a caller tests for

  Error() = default;
  explicit Error(std::string t) : text(std::move(t)) {}
  Error(std::string t, const ErrorKind& k) : text(std::move(t)), kind(&k) {}
  const std::string& message() const { return text; }
  bool Is(const ErrorKind& k) const { return kind == &k; }
  // Equal texts of different kinds are different errors.
  bool operator==(const Error&) const = default;
};

template <class T = void>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return base::Fail("bad input");`
inline std::unexpected<Error> Fail(std::string text) { return std::unexpected<Error>(Error(std::move(text))); }
inline std::unexpected<Error> Fail(std::string text, const ErrorKind& kind) {
  return std::unexpected<Error>(Error(std::move(text), kind));
}

}  // namespace base
