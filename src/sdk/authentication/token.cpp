#include "sdk/authentication/token.h"

#include "base/format.h"
#include "sdk/i18n/t.h"

namespace sdk::authentication {
namespace {

std::string Trim(std::string s) {
  constexpr const char* kSpace = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string Token::Text() const { return Trim(TokenType + " " + AccessToken); }

std::string InvalidTokenError::Error() const { return i18n::T("Invalid token: ") + Description; }

std::string InvalidGrantTypeError::Error() const { return i18n::T("Invalid grant type: ") + Description; }

std::string ServerError::Error() const {
  return i18n::T("Remote server error. Status code: {{.StatusCode}}, error code: {{.ErrorCode}}, message: {{.Message}}",
                 {{"StatusCode", std::to_string(StatusCode)}, {"ErrorCode", ErrorCode}, {"Message", Description}});
}

std::string ErrorText(const TokenError& e) {
  return std::visit(
      [](const auto& err) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(err)>, rest::Error>) {
          return err.text();
        } else {
          return err.Error();
        }
      },
      e);
}

base::Error ToError(const TokenError& e) {
  struct Visitor {
    base::Error operator()(const InvalidTokenError& err) const { return base::Error(err.Error(), kInvalidTokenKind); }
    base::Error operator()(const InvalidGrantTypeError& err) const {
      return base::Error(err.Error(), kInvalidGrantTypeKind);
    }
    base::Error operator()(const ServerError& err) const { return base::Error(err.Error(), kServerErrorKind); }
    base::Error operator()(const rest::Error& err) const { return err.ToBase(); }
  };
  return std::visit(Visitor{}, e);
}

base::Result<std::string> TextMember(const base::json::Value& answer, const char* name) {
  auto it = answer.find(name);
  if (it == answer.end() || it->is_null()) return std::string();
  if (!it->is_string()) return base::Fail(base::Format("the token service's answer has a %q that is not a text", name));
  return it->get<std::string>();
}

}  // namespace sdk::authentication
