// The REST client: sends a built `Request` over the shared HTTP transport with default headers,
// treats any status outside 200-299 as an `ErrorResponse` carrying the answer's text, and decodes
// a successful answer into the caller's target. It prints and logs nothing; every failure is a
// value.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/http.h"
#include "base/json.h"
#include "base/result.h"
#include "sdk/rest/request.h"

namespace sdk::rest {

// The failure of an answer with a status outside 200-299.
struct ErrorResponse {
  int StatusCode = 0;
  std::string Message;  // the raw response body, possibly empty

  // "Error response from server. Status code: <code>; message: <body>"
  std::string Error() const;
};

// The text of the error `Do` returns for a successful answer without a body to decode.
inline constexpr const char* kErrEmptyResponseBody = "empty response body";

// What `Do` returns on failure: the error text, and the answer itself when a non-success status
// is the cause, so callers can read the service's error document.
class Error {
 public:
  Error(base::Error e) : text_(std::move(e.text)) {}
  Error(rest::ErrorResponse r) : text_(r.Error()), response_(std::move(r)) {}

  const std::string& text() const { return text_; }
  // The non-success answer, or null when the failure is of another kind.
  const rest::ErrorResponse* AsErrorResponse() const { return response_ ? &*response_ : nullptr; }
  // Whether this is the "empty response body" failure of a successful answer.
  bool IsEmptyResponseBody() const { return !response_ && text_ == kErrEmptyResponseBody; }
  base::Error ToBase() const { return base::Error(text_); }

 private:
  std::string text_;
  std::optional<rest::ErrorResponse> response_;
};

template <class T = void>
using Result = std::expected<T, Error>;

// The "empty response body" failure.
Error ErrEmptyResponseBody();

// Where `Do` puts the body of a successful answer.
class Target {
 public:
  // The body is not looked at.
  static Target None() { return Target(); }
  // One JSON value decoded from the body into `out`.
  static Target Into(base::json::Value& out) { return Target(&out); }
  // One JSON value decoded from the body and handed to `decode`, whose error is returned.
  static Target Decode(std::function<base::Result<>(const base::json::Value&)> decode) {
    return Target(Decoder{std::move(decode)});
  }
  // The body's bytes handed to `sink`, whose error is returned.
  static Target Sink(std::function<base::Result<>(std::string_view)> sink) { return Target(Bytes{std::move(sink)}); }

 private:
  friend class Client;
  struct Decoder {
    std::function<base::Result<>(const base::json::Value&)> f;
  };
  struct Bytes {
    std::function<base::Result<>(std::string_view)> f;
  };
  using Kind = std::variant<std::monostate, base::json::Value*, Decoder, Bytes>;
  Target() = default;
  explicit Target(Kind k) : kind_(std::move(k)) {}
  Kind kind_;
};

class Client {
 public:
  // The transport to use; null means the process-wide client (base::http::ProcessClient).
  base::http::Client* HTTPClient = nullptr;
  // Headers added to every request that does not already carry a header of that name.
  HeaderMap DefaultHeader;

  // Builds and sends `request` once. Accept and Content-Type default to "application/json".
  // Returns the response for a status in 200-299 after delivering the body to `target`. Errors:
  // the build error, the transport error, an ErrorResponse for any other status, "Error reading
  // response: ..." when such an answer arrived cut short, "empty response body" when a JSON target
  // meets an empty body, a decoding failure (its text names a byte offset, never the body's
  // contents, which may hold tokens), or the target's own error.
  Result<base::http::Response> Do(Request& request, const Target& target = Target::None()) const;
};

// Parses exactly one JSON value (white space around it allowed). Errors: "empty response body"
// for no value at all, otherwise a text with the byte offset of the fault.
Result<base::json::Value> DecodeJSON(std::string_view body);

}  // namespace sdk::rest
