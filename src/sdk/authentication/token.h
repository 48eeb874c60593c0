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

// The kinds a typed token error keeps when it is passed on as a base::Error (ToError), so that a
// caller can still tell a refused token from a refused grant or a failing service.
inline constexpr base::ErrorKind kInvalidTokenKind{"invalid token"};
inline constexpr base::ErrorKind kInvalidGrantTypeKind{"invalid grant type"};
inline constexpr base::ErrorKind kServerErrorKind{"server error"};

// The error as a base::Error: its text (ErrorText) with the kind of a typed error above; a REST
// client error keeps its own kind.
base::Error ToError(const TokenError& e);

template <class T = void>
using Result = std::expected<T, TokenError>;

// The text member `name` of `answer`: empty when absent or null, an error when of another type.
// The error names the member, never its value.
base::Result<std::string> TextMember(const base::json::Value& answer, const char* name);

}  // namespace sdk::authentication
