// The IAM token client: obtains and refreshes IAM tokens, and UAA tokens derived from them, from
// the platform's IAM token endpoint. Every operation sends one form-encoded POST with the IAM
// client's Basic authorisation; nothing is retried, printed or logged.
#pragma once

#include <map>
#include <string>

#include "sdk/authentication/token.h"
#include "sdk/rest/client.h"

namespace sdk::authentication {

// The IAM client identifier, sent with the secret as Basic authorisation.
inline constexpr const char* kIAMClientID = "zp";
// The UAA client identifier; its secret is empty.
inline constexpr const char* kUAAClientID = "cf";

// The IAM client secret: the setting NIMBRA_IAM_CLIENT_SECRET (configuration::SdkSetting) when set and not empty,
// else the compiled-in deployment default.
std::string IAMClientSecret();

// "Basic " + base64(id ":" secret).
std::string BasicAuthorization(const std::string& id, const std::string& secret);

struct IAMConfig {
  std::string TokenEndpoint;  // the full URL of the token endpoint
};

// The IAM and the UAA token of one answer.
struct IAMAndUAATokens {
  Token IAM;
  Token UAA;
};

class iamAuthRepository {
 public:
  iamAuthRepository(IAMConfig config, rest::Client client) : config(std::move(config)), client(std::move(client)) {}

  Result<Token> AuthenticatePassword(const std::string& username, const std::string& password);
  Result<Token> AuthenticateAPIKey(const std::string& apiKey);
  Result<Token> AuthenticateSSO(const std::string& passcode);
  Result<Token> RefreshToken(const std::string& refreshToken);
  Result<Token> RefreshTokenToLinkAccounts(const std::string& refreshToken, const std::string& accountID,
                                           const std::string& xnfAccountID);
  // A UAA token for the holder of `iamAccessToken`.
  Result<Token> GetUAAToken(const std::string& iamAccessToken);
  Result<IAMAndUAATokens> RefreshTokenToLinkAccountsAndGetUAAToken(const std::string& refreshToken,
                                                                   const std::string& accountID,
                                                                   const std::string& xnfAccountID);

 private:
  struct tokenRequest {
    bool iamTokenRequired = false;
    bool uaaTokenRequired = false;
    std::string grantType;
    std::map<std::string, std::string> data;
  };
  // Sends the request; the answer holds the requested tokens (an answer without one is an error).
  Result<IAMAndUAATokens> getToken(const tokenRequest& req);

  IAMConfig config;
  rest::Client client;
};

// The translation of a REST error from the IAM service: an error document with a non-empty
// "errorCode" becomes an InvalidTokenError ("ZPNIM0407E") or a ServerError; anything else stays.
TokenError TranslateIAMError(const rest::Error& e);

}  // namespace sdk::authentication
