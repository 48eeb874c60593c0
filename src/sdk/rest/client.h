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

#include "base/http/client.h"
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
// Its kind, by which callers recognise it.
inline constexpr base::ErrorKind kEmptyResponseBodyKind{"empty response body"};

// What `Do` returns on failure: the error, and for a non-success status also the answer itself
// (status and body), so callers can read the service's error document.
class Error {
 public:
  Error(base::Error e) : error_(std::move(e)) {}
  Error(rest::ErrorResponse r) : error_(r.Error()), errorResponse_(std::move(r)) {}
  // A failure that came with the non-success answer `answer`.
  Error(base::Error e, base::http::Response answer) : error_(std::move(e)), response_(std::move(answer)) {}
  Error(rest::ErrorResponse r, base::http::Response answer)
      : error_(r.Error()), errorResponse_(std::move(r)), response_(std::move(answer)) {}

  const std::string& text() const { return error_.text; }
  // The non-success answer's status and body, or null when the failure is of another kind.
  const rest::ErrorResponse* AsErrorResponse() const { return errorResponse_ ? &*errorResponse_ : nullptr; }
  // The non-success answer the error came with, or null when none arrived with it.
  const base::http::Response* Response() const { return response_ ? &*response_ : nullptr; }
  // Whether this is the "empty response body" failure of a successful answer.
  bool IsEmptyResponseBody() const { return error_.Is(kEmptyResponseBodyKind); }
  const base::Error& ToBase() const { return error_; }

  // A failure of the transport itself (base::http::Client::Do): no answer arrived.
  static Error Transport(base::Error e) {
    Error out(std::move(e));
    out.transport_ = true;
    return out;
  }
  bool IsTransport() const { return transport_; }

 private:
  base::Error error_;
  std::optional<rest::ErrorResponse> errorResponse_;
  std::optional<base::http::Response> response_;
  bool transport_ = false;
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
  // response: ..." when such an answer arrived cut short (both carry the answer, its status,
  // header fields and body: Error::Response), "empty response body" when a JSON target meets an
  // empty body, a decoding failure (its text names a byte offset, never the body's contents,
  // which may hold tokens), or the target's own error. A JSON target receives the body's first
  // value; what follows it is ignored.
  Result<base::http::Response> Do(Request& request, const Target& target = Target::None()) const;
};

// Decodes the first JSON value of `body` (white space before it allowed); whatever follows that
// value is not read. Errors: "empty response body" for no value at all, otherwise a text with the
// byte offset of the fault.
Result<base::json::Value> DecodeJSON(std::string_view body);

}  // namespace sdk::rest
