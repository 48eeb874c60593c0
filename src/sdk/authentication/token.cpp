/*
 * Turns the typed token errors into text and into base::Error values, and reads text members out
 * of JSON answers for the token clients. ErrorText and ToError both visit the TokenError variant:
 * the first yields only the message, the second adds a kind and, where the error carries them, the
 * answer's status and body.
 */
#include "sdk/authentication/token.h"

#include "base/format.h"
#include "base/strings.h"
#include "sdk/i18n/t.h"

namespace sdk::authentication {

// Trimming drops the blank left by an empty type: "Bearer" and "abc" give "Bearer abc", an empty
// type and "abc" give "abc".
std::string Token::Text() const { return std::string(base::TrimSpace(TokenType + " " + AccessToken)); }

std::string InvalidTokenError::Error() const { return i18n::T("Invalid token: ") + Description; }

std::string InvalidGrantTypeError::Error() const { return i18n::T("Invalid grant type: ") + Description; }

std::string ServerError::Error() const {
  return i18n::T("Remote server error. Status code: {{.StatusCode}}, error code: {{.ErrorCode}}, message: {{.Message}}",
                 {{"StatusCode", std::to_string(StatusCode)}, {"ErrorCode", ErrorCode}, {"Message", Description}});
}

std::string ErrorText(const TokenError& e) {
  return std::visit(
      [](const auto& err) -> std::string {
        // rest::Error offers text() where the typed errors offer Error(), so the branch not taken
        // must not be compiled.
        if constexpr (std::is_same_v<std::decay_t<decltype(err)>, rest::Error>) {
          return err.text();
        } else {
          return err.Error();
        }
      },
      e);
}

TokenServiceError ToError(const TokenError& e) {
  struct Visitor {
    TokenServiceError operator()(const InvalidTokenError& err) const {
      return {base::Error(err.Error(), kInvalidTokenKind)};
    }
    TokenServiceError operator()(const InvalidGrantTypeError& err) const {
      return {base::Error(err.Error(), kInvalidGrantTypeKind)};
    }
    TokenServiceError operator()(const ServerError& err) const {
      return {base::Error(err.Error(), kServerErrorKind), err.StatusCode};
    }
    TokenServiceError operator()(const rest::Error& err) const {
      // Tested in order: no answer at all, then the full response, then the error document's
      // status and message. What is left keeps its own kind with status 0.
      if (err.IsTransport()) return {base::Error(err.text(), kTransportErrorKind)};
      // A refusal without an error document of the service: the answer is all the caller has.
      if (const base::http::Response* answer = err.Response()) {
        return {base::Error(err.text(), kErrorResponseKind), answer->status, answer->body};
      }
      if (const rest::ErrorResponse* answer = err.AsErrorResponse()) {
        return {base::Error(err.text(), kErrorResponseKind), answer->StatusCode, answer->Message};
      }
      return {err.ToBase()};
    }
  };
  return std::visit(Visitor{}, e);
}

base::Result<std::string> TextMember(const base::json::Value& answer, const char* name) {
  auto it = answer.find(name);
  // A missing member is no error here, so a caller that needs the value must test for emptiness
  // itself, as both token clients do for the access token.
  if (it == answer.end() || it->is_null()) return std::string();
  if (!it->is_string()) return base::Fail(base::Format("the token service's answer has a %q that is not a text", name));
  return it->get<std::string>();
}

}  // namespace sdk::authentication
