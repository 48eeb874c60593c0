// The plug-in's view of the host session. The plug-in never talks to the host process; what it
// knows of the login state and settings it reads from the host's configuration files, with a few
// environment variables overriding configured values. Files load on first use; nothing is read
// while the context is built.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "base/http/client.h"
#include "base/result.h"
#include "sdk/authentication/token.h"
#include "sdk/configuration/core_config/records.h"
#include "sdk/plugin/plugin_config.h"

namespace sdk::plugin {

namespace core_config = configuration::core_config;

// A token refresh: the token text ("<type> <token>"), or why there is none. The error converts to
// base::Error.
using RefreshResult = std::expected<std::string, authentication::TokenServiceError>;

// The Cloud Foundry file as the context hands it out.
class CFContext {
 public:
  virtual ~CFContext() = default;
  virtual std::string APIEndpoint() const = 0;
  virtual std::string APIVersion() const = 0;
  virtual core_config::OrganizationFields CurrentOrganization() const = 0;
  virtual core_config::SpaceFields CurrentSpace() const = 0;
  virtual std::string DopplerEndpoint() const = 0;
  virtual bool HasAPIEndpoint() const = 0;
  virtual bool HasTargetedOrganization() const = 0;
  virtual bool HasTargetedSpace() const = 0;
  virtual bool IsLoggedIn() const = 0;
  // Refreshes the UAA token at the file's authorization endpoint with the stored refresh token,
  // stores the new pair in the Cloud Foundry file and returns the token text ("<type> <token>").
  // Errors: "CloudFoundry API endpoint is not set" (no kind, nothing sent), or the token
  // service's error with its kind and answer (authentication::ToError); the stored tokens are
  // then unchanged.
  virtual RefreshResult RefreshUAAToken() = 0;
  virtual std::string UAAEndpoint() const = 0;
  virtual std::string UAARefreshToken() const = 0;
  virtual std::string UAAToken() const = 0;
  virtual std::string UserEmail() const = 0;
  virtual std::string UserGUID() const = 0;
  virtual std::string Username() const = 0;
};

class PluginContext {
 public:
  virtual ~PluginContext() = default;
  // The main file's endpoint when it was last written by SDK 0.1.1 or later, else the Cloud
  // Foundry file's.
  virtual std::string APIEndpoint() const = 0;
  virtual CFContext& CF() = 0;
  virtual std::string CLIName() const = 0;  // "NIMBRA_CLI" (or older); empty when unset
  virtual std::string CloudName() const = 0;
  virtual std::string CloudType() const = 0;
  virtual std::string ColorEnabled() const = 0;      // "NIMBRA_COLOR" (or older), else the main file's
  virtual std::string CommandNamespace() const = 0;  // "NIMBRA_PLUGIN_NAMESPACE" (or older)
  virtual std::string ConsoleEndpoint() const = 0;
  virtual core_config::Account CurrentAccount() const = 0;
  virtual core_config::Region CurrentRegion() const = 0;
  virtual core_config::ResourceGroup CurrentResourceGroup() const = 0;
  // The host's request time limit in seconds, as the host stores it; 0 when never set. The
  // SDK's clients do not apply it by themselves: a plug-in passes it on, as the timeout of the
  // transport it makes (base::http::Options::timeout, which is in milliseconds).
  virtual int32_t HTTPTimeout() const = 0;
  virtual bool HasAPIEndpoint() const = 0;
  virtual bool HasTargetedAccount() const = 0;
  virtual bool HasTargetedCF() const = 0;
  virtual bool HasTargetedResourceGroup() const = 0;
  virtual std::string IAMEndpoint() const = 0;
  virtual std::string IAMRefreshToken() const = 0;
  // The main file's token exactly as stored ("<type> <token>"); never refreshed; may be empty.
  virtual std::string IAMToken() const = 0;
  virtual std::string XNFAccountID() const = 0;
  // A non-empty stored IAM token, else a non-empty Cloud Foundry access token; neither examined.
  virtual bool IsLoggedIn() const = 0;
  virtual bool IsSSLDisabled() const = 0;
  virtual std::string Locale() const = 0;  // the main file's; no environment override
  virtual sdk::plugin::PluginConfig& PluginConfig() = 0;
  virtual std::string PluginDirectory() const = 0;
  // Refreshes the IAM token at IAM_ENDPOINT (else the main file's IAM endpoint) followed by
  // "/identity/token" with the stored refresh token, stores the new pair through the main file's
  // token writes (every other member kept) and returns the token text ("<type> <token>").
  // Errors: "IAM endpoint is not set" (no kind, nothing sent), or the token service's error with
  // its kind and answer (authentication::ToError): kInvalidTokenKind or kServerErrorKind for the
  // service's error document, kErrorResponseKind with StatusCode and Body for a refusal without
  // one, kTransportErrorKind when no answer arrived. The stored tokens are then unchanged.
  virtual RefreshResult RefreshIAMToken() = 0;
  // RefreshIAMToken over `transport` instead of the process-wide client, so the refresh keeps the
  // caller's time limit (rest::SessionClient). An implementation of this interface that does not
  // override it refreshes as RefreshIAMToken() does.
  virtual RefreshResult RefreshIAMToken(base::http::Client& transport) {
    (void)transport;
    return RefreshIAMToken();
  }
  // "NIMBRA_TRACE", else "ZEPHLO_TRACE", else the main file's setting (which is always loaded),
  // unchanged.
  virtual std::string Trace() const = 0;
  virtual std::string UserEmail() const = 0;
  virtual bool VersionCheckEnabled() const = 0;
};

using ExitFunc = std::function<void(int status)>;

// The reaction to an unreadable host configuration: "configuration error: <reason>" as one line
// on `err`, then `exit(1)`.
core_config::ErrorHandler NewConfigErrorHandler(std::ostream& err, ExitFunc exit);

// Builds the context for the plug-in `pluginName` over the host's files, reacting to
// configuration failures on standard error with exit status 1 (or through `err` and `exit`).
std::unique_ptr<PluginContext> InitPluginContext(const std::string& pluginName);
std::unique_ptr<PluginContext> InitPluginContext(const std::string& pluginName, std::ostream& err, ExitFunc exit);

// Compares dotted version texts part by part as decimal integers (missing or non-numeric parts
// count as 0): 1 when `a` is greater, -1 when `b` is, 0 when equal ("0.1.1" equals "0.1.1.0").
int CompareVersion(std::string_view a, std::string_view b);

}  // namespace sdk::plugin
