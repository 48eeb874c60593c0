// The UAA token client: obtains and refreshes Cloud Foundry UAA tokens from a UAA server's
// /oauth/token with the "cf" client (empty secret) as Basic authorisation. Every operation sends
// one request; nothing is retried, printed or logged.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sdk/authentication/token.h"
#include "sdk/rest/client.h"

namespace sdk::authentication {

struct UAAConfig {
  std::string UAAEndpoint;  // the server's base URL; "/oauth/token" is appended
};

class uaaRepository {
 public:
  uaaRepository(UAAConfig config, rest::Client client) : config(std::move(config)), client(std::move(client)) {}

  Result<Token> AuthenticatePassword(const std::string& username, const std::string& password);
  Result<Token> AuthenticatePasswordAndConnectIAM(const std::string& username, const std::string& password,
                                                  const std::string& iamToken);
  Result<Token> AuthenticateSSO(const std::string& passcode);
  Result<Token> AuthenticateSSOAndConnectIAM(const std::string& passcode, const std::string& iamToken);
  Result<Token> AuthenticateAPIKey(const std::string& apiKey);
  Result<Token> AuthenticateWithIAMToken(const std::string& iamToken);
  Result<Token> RefreshToken(const std::string& refreshToken);
  // POST without body to <UAA endpoint>/oauth/token/disconnect with `authorization` as the
  // Authorization value.
  Result<> DisconnectIAM(const std::string& authorization);

 private:
  // Form fields in the order given (the body sorts them by name).
  using Fields = std::vector<std::pair<std::string, std::string>>;
  Result<Token> getToken(const Fields& fields);

  UAAConfig config;
  rest::Client client;
};

// The translation of a REST error from a UAA server: an error document with a non-empty "error"
// becomes an InvalidTokenError ("invalid-token"), an InvalidGrantTypeError ("invalid_grant") or a
// ServerError; anything else stays.
TokenError TranslateUAAError(const rest::Error& e);

}  // namespace sdk::authentication
