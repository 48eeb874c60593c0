#include "sdk/authentication/iam_auth_repository.h"

#include "base/base64.h"
#include "sdk/configuration/env_vars.h"
#include "sdk/deploy_defaults.h"

namespace sdk::authentication {
namespace {

constexpr const char* kInvalidTokenCode = "ZPNIM0407E";

// Reads the requested tokens out of a decoded answer.
base::Result<IAMAndUAATokens> ParseIAMAnswer(const base::json::Value& answer, bool iam, bool uaa) {
  if (!answer.is_object()) return base::Fail("the token service's answer is not a JSON object");
  IAMAndUAATokens out;
  struct Member {
    const char* name;
    std::string* field;
  };
  const Member members[] = {{"access_token", &out.IAM.AccessToken},
                            {"refresh_token", &out.IAM.RefreshToken},
                            {"token_type", &out.IAM.TokenType},
                            {"uaa_token", &out.UAA.AccessToken},
                            {"uaa_refresh_token", &out.UAA.RefreshToken}};
  for (const auto& m : members) {
    // An absent or null member gives an empty string and passes here; one of another type ends the
    // parse, even when it belongs to a token that was not requested.
    auto v = TextMember(answer, m.name);
    if (!v) return std::unexpected(v.error());
    *m.field = std::move(*v);
  }
  // The answer has one token_type for both tokens. The copy has to come after the loop, since
  // IAM.TokenType is empty until then.
  out.UAA.TokenType = out.IAM.TokenType;
  // A success without the token asked for would leave the caller storing an empty session.
  if (iam && out.IAM.AccessToken.empty()) return base::Fail("the token service's answer holds no access token");
  if (uaa && out.UAA.AccessToken.empty()) return base::Fail("the token service's answer holds no UAA token");
  return out;
}

}  // namespace

std::string IAMClientSecret() {
  std::string secret = configuration::SdkSetting(configuration::kSettingIAMClientSecret).value_or("");
  return secret.empty() ? std::string(sdk::deploy_defaults::kIamClientSecret) : secret;
}

std::string BasicAuthorization(const std::string& id, const std::string& secret) {
  return "Basic " + base::base64::Encode(id + ":" + secret);
}

// A typed error is chosen only when the body parses as a JSON object and its three members are
// text, absent or null. Otherwise the REST error is returned as it came, so ToError can still read
// its status and body.
TokenError TranslateIAMError(const rest::Error& e) {
  const rest::ErrorResponse* r = e.AsErrorResponse();
  if (!r) return e;
  base::json::Value doc = base::json::Parse(r->Message);
  if (doc.is_discarded() || !doc.is_object()) return e;
  auto code = TextMember(doc, "errorCode");
  auto message = TextMember(doc, "errorMessage");
  auto details = TextMember(doc, "errorDetails");
  if (!code || !message || !details || code->empty()) return e;
  // The details win over the message: message "Bad request" with details "Passcode expired" gives
  // "Passcode expired", while empty details fall back to "Bad request".
  std::string description = details->empty() ? *message : *details;
  if (*code == kInvalidTokenCode) return InvalidTokenError{description};
  return ServerError{r->StatusCode, *code, description};
}

Result<IAMAndUAATokens> iamAuthRepository::getToken(const tokenRequest& req) {
  auto request = rest::NewRequest("POST", config.TokenEndpoint);
  request.Set("Authorization", BasicAuthorization(kIAMClientID, IAMClientSecret()));
  std::string responseType;
  if (req.iamTokenRequired) responseType = "cloud_iam";
  // Both flags give "cloud_iam,uaa", the UAA flag alone "uaa"; the comma is added only after an
  // earlier entry.
  if (req.uaaTokenRequired) responseType += responseType.empty() ? "uaa" : ",uaa";
  request.Field("response_type", responseType);
  if (req.uaaTokenRequired) {
    request.Field("uaa_client_id", kUAAClientID);
    request.Field("uaa_client_secret", "");
  }
  request.Field("grant_type", req.grantType);
  for (const auto& [name, value] : req.data) request.Field(name, value);

  IAMAndUAATokens tokens;
  // Fills tokens by reference while Do is running; an error returned from here keeps a success
  // without the requested token from reaching the caller as a result.
  auto decode = [&](const base::json::Value& answer) -> base::Result<> {
    auto parsed = ParseIAMAnswer(answer, req.iamTokenRequired, req.uaaTokenRequired);
    if (!parsed) return std::unexpected(parsed.error());
    tokens = std::move(*parsed);
    return {};
  };
  auto sent = client.Do(request, rest::Target::Decode(decode));
  if (!sent) return std::unexpected(TranslateIAMError(sent.error()));
  return tokens;
}

Result<Token> iamAuthRepository::AuthenticatePassword(const std::string& username, const std::string& password) {
  auto r = getToken({true, false, "password", {{"username", username}, {"password", password}}});
  if (!r) return std::unexpected(r.error());
  return r->IAM;
}

Result<Token> iamAuthRepository::AuthenticateAPIKey(const std::string& apiKey) {
  auto r = getToken({true, false, "urn:corva:params:oauth:grant-type:apikey", {{"apikey", apiKey}}});
  if (!r) return std::unexpected(r.error());
  return r->IAM;
}

Result<Token> iamAuthRepository::AuthenticateSSO(const std::string& passcode) {
  auto r = getToken({true, false, "urn:corva:params:oauth:grant-type:passcode", {{"passcode", passcode}}});
  if (!r) return std::unexpected(r.error());
  return r->IAM;
}

Result<Token> iamAuthRepository::RefreshToken(const std::string& refreshToken) {
  auto r = getToken({true, false, "refresh_token", {{"refresh_token", refreshToken}}});
  if (!r) return std::unexpected(r.error());
  return r->IAM;
}

Result<Token> iamAuthRepository::RefreshTokenToLinkAccounts(const std::string& refreshToken,
                                                            const std::string& accountID,
                                                            const std::string& xnfAccountID) {
  auto r = getToken({true,
                     false,
                     "refresh_token",
                     {{"refresh_token", refreshToken}, {"bss_account", accountID}, {"xnf_account", xnfAccountID}}});
  if (!r) return std::unexpected(r.error());
  return r->IAM;
}

Result<Token> iamAuthRepository::GetUAAToken(const std::string& iamAccessToken) {
  // With only the UAA flag set, an answer without an IAM access token is accepted. The UAA
  // record's token type is the one copied from the shared token_type.
  auto r = getToken({false, true, "urn:corva:params:oauth:grant-type:derive", {{"access_token", iamAccessToken}}});
  if (!r) return std::unexpected(r.error());
  return r->UAA;
}

Result<IAMAndUAATokens> iamAuthRepository::RefreshTokenToLinkAccountsAndGetUAAToken(const std::string& refreshToken,
                                                                                    const std::string& accountID,
                                                                                    const std::string& xnfAccountID) {
  // Both flags are set, so the call fails if either access token is absent; the caller gets both
  // tokens or an error.
  return getToken({true,
                   true,
                   "refresh_token",
                   {{"refresh_token", refreshToken}, {"bss_account", accountID}, {"xnf_account", xnfAccountID}}});
}

}  // namespace sdk::authentication
