// Token records and the typed errors of the IAM and UAA token clients.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "base/json.h"
#include "base/result.h"
#include "sdk/rest/client.h"

namespace sdk::authentication {

struct Token {
  std::string AccessToken;
  std::string RefreshToken;
  std::string TokenType;

  // The text form the host stores and sends as an Authorization value: the token type, one blank
  // and the access token, trimmed (the access token alone when there is no type).
  std::string Text() const;
};

// The service rejected the token or credentials it was given.
struct InvalidTokenError {
  std::string Description;
  std::string Error() const;  // translation of "Invalid token: " followed by Description
};

struct InvalidGrantTypeError {
  std::string Description;
  std::string Error() const;  // translation of "Invalid grant type: " followed by Description
};

// Any other error document of a token service.
struct ServerError {
  int StatusCode = 0;
  std::string ErrorCode;
  std::string Description;
  // translation of "Remote server error. Status code: {{.StatusCode}}, error code:
  // {{.ErrorCode}}, message: {{.Message}}"
  std::string Error() const;
};

// The error of a token operation: one of the typed errors, or the REST client's error unchanged
// (transport failures, undecodable answers, non-success answers without an error document).
using TokenError = std::variant<InvalidTokenError, InvalidGrantTypeError, ServerError, rest::Error>;

// The error's text.
std::string ErrorText(const TokenError& e);

// The kinds a token error keeps when it is passed on as a base::Error (ToError), so that a caller
// can tell a refused token from a refused grant, a failing service or no service at all.
inline constexpr base::ErrorKind kInvalidTokenKind{"invalid token"};
inline constexpr base::ErrorKind kInvalidGrantTypeKind{"invalid grant type"};
inline constexpr base::ErrorKind kServerErrorKind{"server error"};
// A status outside 200-299 whose body is no error document of the service (a proxy's page, an
// empty 502, an answer cut short): TokenServiceError::StatusCode and Body hold the answer.
inline constexpr base::ErrorKind kErrorResponseKind{"error response"};
// No answer arrived: the connection was refused, the host unreachable, the name unknown, TLS
// failed, the time limit passed or the connection was lost.
inline constexpr base::ErrorKind kTransportErrorKind{"transport error"};

// A token operation's error as a base::Error, with the service's answer when the kind needs it.
// It converts to base::Error (the text and kind are kept).
struct TokenServiceError : base::Error {
  int StatusCode = 0;  // the answer's status (kErrorResponseKind, kServerErrorKind); else 0
  std::string Body;    // the answer's body as received (kErrorResponseKind); else empty

  TokenServiceError(base::Error e, int status = 0, std::string body = {})
      : base::Error(std::move(e)), StatusCode(status), Body(std::move(body)) {}
};

// The error as a TokenServiceError: its text (ErrorText) with the kind of a typed error above; a
// REST client error that is a transport failure gets kTransportErrorKind, one that came with a
// non-success answer kErrorResponseKind with the status and body; any other REST client error
// (an undecodable success, "empty response body") keeps its own kind.
TokenServiceError ToError(const TokenError& e);

template <class T = void>
using Result = std::expected<T, TokenError>;

// The text member `name` of `answer`: empty when absent or null, an error when of another type.
// The error names the member, never its value.
base::Result<std::string> TextMember(const base::json::Value& answer, const char* name);

}  // namespace sdk::authentication
