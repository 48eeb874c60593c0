#include "sdk/plugin/plugin_context.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "base/path.h"
#include "base/platform/process_exit.h"
#include "base/strings.h"
#include "sdk/authentication/iam_auth_repository.h"
#include "sdk/authentication/uaa_repository.h"
#include "sdk/configuration/env_vars.h"
#include "sdk/configuration/host_paths.h"
#include "sdk/plugin/create_plugin_context.h"

namespace sdk::plugin {
namespace {

using configuration::EnvCLIName;
using configuration::EnvColor;
using configuration::EnvPluginNamespace;
using configuration::EnvTrace;

// A REST client over `transport` (the process-wide one by default) with no default headers; one
// per refresh.
rest::Client RefreshClient(base::http::Client& transport = base::http::ProcessClient()) {
  return rest::Client{&transport, {}};
}

// A refresh answer may carry no new refresh token; the one the token was obtained with then stays
// valid and is kept rather than replaced by nothing.
std::string NextRefreshToken(const authentication::Token& token, const std::string& used) {
  return token.RefreshToken.empty() ? used : token.RefreshToken;
}

// Adapts the Cloud Foundry store to the CFContext interface. It holds a reference and owns
// nothing, so the store has to outlive it; pluginContext ensures that by owning both.
class cfConfigWrapper final : public CFContext {
 public:
  explicit cfConfigWrapper(core_config::cfConfig& cf) : CFConfig(cf) {}

  std::string APIEndpoint() const override { return CFConfig.APIEndpoint(); }
  std::string APIVersion() const override { return CFConfig.APIVersion(); }
  core_config::OrganizationFields CurrentOrganization() const override { return CFConfig.CurrentOrganization(); }
  core_config::SpaceFields CurrentSpace() const override { return CFConfig.CurrentSpace(); }
  std::string DopplerEndpoint() const override { return CFConfig.DopplerEndpoint(); }
  bool HasAPIEndpoint() const override { return CFConfig.HasAPIEndpoint(); }
  bool HasTargetedOrganization() const override { return CFConfig.HasTargetedOrganization(); }
  bool HasTargetedSpace() const override { return CFConfig.HasTargetedSpace(); }
  bool IsLoggedIn() const override { return CFConfig.IsLoggedIn(); }
  // The stored refresh token is sent to the authentication endpoint, and both setters run only
  // after the service has answered with a token, so the early returns leave the stored pair as it
  // was.
  RefreshResult RefreshUAAToken() override {
    if (!CFConfig.HasAPIEndpoint()) return base::Fail("CloudFoundry API endpoint is not set");
    authentication::uaaRepository uaa({CFConfig.AuthenticationEndpoint()}, RefreshClient());
    // Kept in a local because it is needed twice: for the request, and as the fallback when the
    // answer brings no new refresh token.
    std::string used = CFConfig.UAARefreshToken();
    auto token = uaa.RefreshToken(used);
    if (!token) return std::unexpected(authentication::ToError(token.error()));
    std::string text = token->Text();
    CFConfig.SetUAAToken(text);
    CFConfig.SetUAARefreshToken(NextRefreshToken(*token, used));
    return text;
  }
  std::string UAAEndpoint() const override { return CFConfig.UAAEndpoint(); }
  std::string UAARefreshToken() const override { return CFConfig.UAARefreshToken(); }
  std::string UAAToken() const override { return CFConfig.UAAToken(); }
  std::string UserEmail() const override { return CFConfig.UserEmail(); }
  std::string UserGUID() const override { return CFConfig.UserGUID(); }
  std::string Username() const override { return CFConfig.Username(); }

 private:
  core_config::cfConfig& CFConfig;
};

class pluginContext final : public PluginContext {
 public:
  pluginContext(std::unique_ptr<core_config::ReadWriter> rw, std::unique_ptr<pluginConfig> settings,
                std::string pluginPath)
      : ReadWriter(std::move(rw)),
        cfConfig(ReadWriter->CF()),
        settings(std::move(settings)),
        pluginPath(std::move(pluginPath)) {}

  std::string APIEndpoint() const override {
    if (CompareVersion(ReadWriter->SDKVersion(), "0.1.1") >= 0) return ReadWriter->APIEndpoint();
    return cfConfig.APIEndpoint();
  }
  CFContext& CF() override { return cfConfig; }
  std::string CLIName() const override { return EnvCLIName.Get(); }
  std::string CloudName() const override { return ReadWriter->CloudName(); }
  std::string CloudType() const override { return ReadWriter->CloudType(); }
  std::string ColorEnabled() const override {
    std::string env = EnvColor.Get();
    return env.empty() ? ReadWriter->ColorEnabled() : env;
  }
  std::string CommandNamespace() const override { return EnvPluginNamespace.Get(); }
  std::string ConsoleEndpoint() const override { return ReadWriter->ConsoleEndpoint(); }
  core_config::Account CurrentAccount() const override { return ReadWriter->CurrentAccount(); }
  core_config::Region CurrentRegion() const override { return ReadWriter->CurrentRegion(); }
  core_config::ResourceGroup CurrentResourceGroup() const override { return ReadWriter->CurrentResourceGroup(); }
  int32_t HTTPTimeout() const override { return ReadWriter->HTTPTimeout(); }
  bool HasAPIEndpoint() const override { return !APIEndpoint().empty(); }
  bool HasTargetedAccount() const override { return ReadWriter->HasTargetedAccount(); }
  bool HasTargetedCF() const override { return ReadWriter->HasTargetedCF(); }
  bool HasTargetedResourceGroup() const override { return ReadWriter->HasTargetedResourceGroup(); }
  std::string IAMEndpoint() const override { return ReadWriter->IAMEndpoint(); }
  std::string IAMRefreshToken() const override { return ReadWriter->IAMRefreshToken(); }
  std::string IAMToken() const override { return ReadWriter->IAMToken(); }
  std::string XNFAccountID() const override { return ReadWriter->XNFAccountID(); }
  bool IsLoggedIn() const override { return ReadWriter->IsLoggedIn(); }
  bool IsSSLDisabled() const override { return ReadWriter->IsSSLDisabled(); }
  std::string Locale() const override { return ReadWriter->Locale(); }
  sdk::plugin::PluginConfig& PluginConfig() override { return *settings; }
  std::string PluginDirectory() const override { return pluginPath; }
  RefreshResult RefreshIAMToken() override { return RefreshIAMToken(base::http::ProcessClient()); }
  RefreshResult RefreshIAMToken(base::http::Client& transport) override {
    std::string endpoint = configuration::Getenv("IAM_ENDPOINT");
    if (endpoint.empty()) endpoint = ReadWriter->IAMEndpoint();
    if (endpoint.empty()) return base::Fail("IAM endpoint is not set");
    authentication::iamAuthRepository iam({endpoint + "/identity/token"}, RefreshClient(transport));
    std::string used = ReadWriter->IAMRefreshToken();
    auto token = iam.RefreshToken(used);
    if (!token) return std::unexpected(authentication::ToError(token.error()));
    std::string text = token->Text();
    ReadWriter->SetIAMToken(text);
    ReadWriter->SetIAMRefreshToken(NextRefreshToken(*token, used));
    return text;
  }
  std::string Trace() const override {
    std::string configured = ReadWriter->Trace();  // always read: it loads the main file
    std::string env = EnvTrace.Get();
    return env.empty() ? configured : env;
  }
  std::string UserEmail() const override { return ReadWriter->UserEmail(); }
  bool VersionCheckEnabled() const override { return !ReadWriter->CheckCLIVersionDisabled(); }

 private:
  // Has to stay declared before cfConfig: members are initialised in declaration order, and
  // cfConfig's initialiser dereferences this pointer. Destruction runs in reverse, so the wrapper
  // goes before the store it refers to.
  std::unique_ptr<core_config::ReadWriter> ReadWriter;
  mutable cfConfigWrapper cfConfig;
  std::unique_ptr<pluginConfig> settings;
  std::string pluginPath;
};

// Reads part `i` as a signed decimal number. An index past the end gives 0, which lets
// CompareVersion treat a shorter text as padded with zeros.
int64_t VersionPart(const std::vector<std::string_view>& parts, size_t i) {
  if (i >= parts.size()) return 0;
  std::string_view p = parts[i];
  // std::from_chars accepts a minus but no plus, so one leading plus is dropped: "+5" reads as 5.
  // "+-5" is left alone, since stripping it would yield -5; it fails to parse and counts as 0.
  if (p.size() > 1 && p[0] == '+' && p[1] != '-') p.remove_prefix(1);
  int64_t n = 0;
  auto res = std::from_chars(p.data(), p.data() + p.size(), n);
  // The whole part must be a number. "1-beta" stops after the 1 and gives 0, not 1; an empty part
  // and a value too large for int64_t give 0 as well.
  if (p.empty() || res.ec != std::errc() || res.ptr != p.data() + p.size()) return 0;
  return n;
}

}  // namespace

// The returned handler keeps a reference to `err`, so the stream must live as long as the handler
// may be called. The flush comes before `exit` because that function may end the process without
// flushing the stream.
core_config::ErrorHandler NewConfigErrorHandler(std::ostream& err, ExitFunc exit) {
  return [&err, exit = std::move(exit)](const base::Error& e) {
    err << "configuration error: " << e.text << '\n';
    err.flush();
    exit(1);
  };
}

// The first differing part decides and later ones are not looked at. Parts compare as numbers, so
// "0.1.10" is greater than "0.1.9", which a plain text comparison would order the other way round.
int CompareVersion(std::string_view a, std::string_view b) {
  auto x = base::Split(a, '.'), y = base::Split(b, '.');
  size_t n = std::max(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    int64_t l = VersionPart(x, i), r = VersionPart(y, i);
    if (l != r) return l > r ? 1 : -1;
  }
  return 0;
}

// Takes over the store and the handler; the settings live in "config.json" inside `pluginPath`,
// the same directory that PluginDirectory() later reports.
std::unique_ptr<PluginContext> createPluginContext(const std::string& pluginPath,
                                                   std::unique_ptr<core_config::ReadWriter> readWriter,
                                                   LoadErrorHandler onSettingsLoadError) {
  std::string settingsFile = base::JoinPath({pluginPath, "config.json"});
  auto settings = std::make_unique<pluginConfig>(std::make_unique<configuration::DiskPersistor>(settingsFile),
                                                 std::move(onSettingsLoadError));
  return std::make_unique<pluginContext>(std::move(readWriter), std::move(settings), pluginPath);
}

std::unique_ptr<PluginContext> InitPluginContext(const std::string& pluginName, std::ostream& err, ExitFunc exit) {
  // `exit` is copied here, not moved, because the settings handler below captures it too. Both
  // handlers refer to `err`, and loading happens on first use, so the stream must outlive the
  // returned context.
  auto readWriter = core_config::NewCoreConfig(NewConfigErrorHandler(err, exit));
  // The settings store cannot be used after a failed load: its reason on `err` and the run ends.
  LoadErrorHandler settingsFatal = [&err, exit](const base::Error& e) {
    // Written without the "configuration error: " prefix, which belongs to failures of the host's
    // own configuration.
    err << e.text << '\n';
    err.flush();
    exit(1);
  };
  return createPluginContext(configuration::PluginDir(pluginName), std::move(readWriter), std::move(settingsFatal));
}

std::unique_ptr<PluginContext> InitPluginContext(const std::string& pluginName) {
  return InitPluginContext(pluginName, std::cerr, base::platform::ExitProcess);
}

}  // namespace sdk::plugin
