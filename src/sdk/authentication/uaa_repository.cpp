/*
 * Sends the UAA grants as form POSTs and turns the answers into Token records. Each authentication
 * or refresh operation only lists its form fields; getToken adds the endpoint path, the client
 * header and an empty scope, decodes the answer and insists on an access token. DisconnectIAM goes
 * its own way, with the caller's authorization and no form fields. Failures of both paths pass
 * through TranslateUAAError.
 */
#include "sdk/authentication/uaa_repository.h"

#include "sdk/authentication/iam_auth_repository.h"

namespace sdk::authentication {

TokenError TranslateUAAError(const rest::Error& e) {
  const rest::ErrorResponse* r = e.AsErrorResponse();
  if (!r) return e;
  base::json::Value doc = base::json::Parse(r->Message);
  // A body that is not JSON or is no object leaves the REST error untouched, as does an empty
  // "error" below, which keeps the status and body for ToError.
  if (doc.is_discarded() || !doc.is_object()) return e;
  auto code = TextMember(doc, "error");
  auto description = TextMember(doc, "error_description");
  if (!code || !description || code->empty()) return e;
  // The two spellings are the server's: a hyphen for a rejected token, an underscore for a
  // rejected grant. "invalid_token" with an underscore is therefore a plain server error.
  if (*code == "invalid-token") return InvalidTokenError{*description};
  if (*code == "invalid_grant") return InvalidGrantTypeError{*description};
  return ServerError{r->StatusCode, *code, *description};
}

Result<Token> uaaRepository::getToken(const Fields& fields) {
  auto request = rest::NewRequest("POST", config.UAAEndpoint + "/oauth/token");
  // The client secret is empty, so the encoded text is "cf:"; the colon is still needed as the
  // separator in Basic credentials.
  request.Set("Authorization", BasicAuthorization(kUAAClientID, ""));
  request.Field("scope", "");
  for (const auto& [name, value] : fields) request.Field(name, value);

  Token token;
  auto decode = [&](const base::json::Value& answer) -> base::Result<> {
    if (!answer.is_object()) return base::Fail("the token service's answer is not a JSON object");
    // An absent member passes this loop, and only the access token is checked afterwards, so an
    // answer without a refresh token or type succeeds with those fields empty.
    for (auto [name, field] :
         {std::pair{"access_token", &token.AccessToken}, std::pair{"refresh_token", &token.RefreshToken},
          std::pair{"token_type", &token.TokenType}}) {
      auto v = TextMember(answer, name);
      if (!v) return std::unexpected(v.error());
      *field = std::move(*v);
    }
    // A success without a token would leave the caller storing an empty session.
    if (token.AccessToken.empty()) return base::Fail("the token service's answer holds no access token");
    return {};
  };
  auto sent = client.Do(request, rest::Target::Decode(decode));
  if (!sent) return std::unexpected(TranslateUAAError(sent.error()));
  return token;
}

Result<Token> uaaRepository::AuthenticatePassword(const std::string& username, const std::string& password) {
  return getToken({{"grant_type", "password"}, {"username", username}, {"password", password}});
}

Result<Token> uaaRepository::AuthenticatePasswordAndConnectIAM(const std::string& username, const std::string& password,
                                                               const std::string& iamToken) {
  return getToken(
      {{"grant_type", "password"}, {"username", username}, {"password", password}, {"connect_to_iam_token", iamToken}});
}

Result<Token> uaaRepository::AuthenticateSSO(const std::string& passcode) {
  // The passcode travels under the password grant, in place of a username and password.
  return getToken({{"grant_type", "password"}, {"passcode", passcode}});
}

Result<Token> uaaRepository::AuthenticateSSOAndConnectIAM(const std::string& passcode, const std::string& iamToken) {
  return getToken({{"grant_type", "password"}, {"passcode", passcode}, {"connect_to_iam_token", iamToken}});
}

Result<Token> uaaRepository::AuthenticateAPIKey(const std::string& apiKey) {
  // An API key is sent as the password of the fixed user name "apikey".
  return getToken({{"grant_type", "password"}, {"username", "apikey"}, {"password", apiKey}});
}

Result<Token> uaaRepository::AuthenticateWithIAMToken(const std::string& iamToken) {
  return getToken({{"grant_type", "iam_token"}, {"iam_token", iamToken}});
}

Result<Token> uaaRepository::RefreshToken(const std::string& refreshToken) {
  return getToken({{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}});
}

Result<> uaaRepository::DisconnectIAM(const std::string& authorization) {
  auto request = rest::NewRequest("POST", config.UAAEndpoint + "/oauth/token/disconnect");
  // The value is sent as given, so it must hold the scheme as well as the token, as Token::Text
  // produces when a type is present. The "cf" client's Basic header is not used here.
  request.Set("Authorization", authorization);
  auto sent = client.Do(request);
  if (!sent) return std::unexpected(TranslateUAAError(sent.error()));
  return {};
}

}  // namespace sdk::authentication
