// nimbra login: obtains an IAM token pair from the token service and stores it in the main
// configuration file through the SDK's token write steps. Nothing is written unless the service
// issued the tokens, so a refused login leaves the files exactly as they were.
#include <string>
#include <vector>

#include "base/format.h"
#include "base/printable.h"
#include "host.h"
#include "options.h"
#include "sdk/authentication/iam_auth_repository.h"
#include "sdk/configuration/env_vars.h"
#include "sdk/terminal/color.h"

namespace nimbra {
namespace {

namespace authentication = sdk::authentication;
namespace configuration = sdk::configuration;

// Drops trailing "/" so that "/identity/token" is appended to a clean base.
std::string TrimSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

bool IsHTTPURL(const std::string& url) {
  return (url.starts_with("https://") && url.size() > 8) || (url.starts_with("http://") && url.size() > 7);
}

}  // namespace

int LoginCommand(Host& host, const std::vector<std::string>& args) {
  auto app = NewCommandApp("login", "Log in at the IAM token service and store the tokens for plug-ins to use.");
  std::string endpoint, apiKey, user, password;
  app->add_option("-a,--endpoint", endpoint,
                  "IAM endpoint (the token service is ENDPOINT/identity/token); default: IAM_ENDPOINT, "
                  "else the endpoint of the last login");
  auto* keyOpt = app->add_option("--apikey", apiKey, "API key; default: NIMBRA_API_KEY");
  auto* userOpt = app->add_option("-u,--user", user, "user name (e-mail) for a password login");
  auto* passOpt = app->add_option("-p,--password", password, "password; asked without echo when not given");
  keyOpt->excludes(userOpt);
  passOpt->needs(userOpt);
  if (auto status = ParseOptions(host, *app, args)) return *status;

  if (endpoint.empty()) endpoint = configuration::Getenv("IAM_ENDPOINT");
  // The stored endpoint is read only from a file that exists: reading creates a missing one.
  if (endpoint.empty() && host.configExists()) endpoint = host.config().IAMEndpoint();
  if (endpoint.empty()) return host.Fail("login: no IAM endpoint: give -a URL (or set IAM_ENDPOINT)", kExitUsage);
  endpoint = TrimSlashes(endpoint);
  if (!IsHTTPURL(endpoint))
    return host.Fail(base::Format("login: the IAM endpoint %q is not an http or https URL", endpoint), kExitUsage);

  if (!keyOpt->count() && !userOpt->count()) apiKey = configuration::EnvAPIKey.Get();
  if (keyOpt->count() && apiKey.empty()) return host.Fail("login: --apikey is empty", kExitUsage);
  if (apiKey.empty() && user.empty()) {
    auto asked = host.ui.Ask("User name (e-mail)");
    if (!asked) return host.Fail("login: cannot read the user name: " + asked.error().text);
    user = *asked;
    if (user.empty()) return host.Fail("login: give --apikey KEY or -u USER (or set NIMBRA_API_KEY)", kExitUsage);
  }
  if (apiKey.empty() && !passOpt->count()) {
    auto asked = host.ui.AskForPassword("Password");
    if (!asked) return host.Fail("login: cannot read the password: " + asked.error().text);
    password = *asked;
  }

  host.ui.Say("Authenticating at %s...", {endpoint});
  authentication::iamAuthRepository iam({endpoint + "/identity/token"}, sdk::rest::Client{});
  auto token = apiKey.empty() ? iam.AuthenticatePassword(user, password) : iam.AuthenticateAPIKey(apiKey);
  // The service words its errors; they are escaped like every text from outside, so an answer
  // can neither drive the terminal nor forge a line of output.
  if (!token) return host.Fail("login failed: " + base::Printable(authentication::ErrorText(token.error())));
  if (token->AccessToken.empty()) return host.Fail("login failed: the token service issued no access token");

  auto& config = host.config();
  config.SetIAMEndpoint(endpoint);
  config.SetIAMToken(token->Text());
  config.SetIAMRefreshToken(token->RefreshToken);
  host.ui.Ok();
  std::string email = config.UserEmail();
  if (!email.empty()) host.ui.Say("Logged in as %s.", {sdk::terminal::CommandColor(base::Printable(email))});
  return kExitOk;
}

}  // namespace nimbra
