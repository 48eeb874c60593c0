#include "sdk/configuration/core_config/cf_config.h"

#include "sdk/configuration/core_config/token_info.h"
#include "sdk/configuration/env_vars.h"
#include "sdk/deploy_defaults.h"

namespace sdk::configuration::core_config {
namespace {

using base::json::OrderedValue;

// Marshal stamps this number and Unmarshal discards a record carrying another, so changing it
// makes existing files read as empty.
constexpr int32_t kCFConfigVersion = 3;

}  // namespace

// Not const, because it sets ConfigVersion on the record itself. ConfigStore::Write parses the
// returned text to rebuild raw, so a field left out here disappears from raw as well as from the
// saved file.
base::Result<std::string> CFConfigData::Marshal() {
  ConfigVersion = kCFConfigVersion;
  OrderedValue o = OrderedValue::object();
  o["ConfigVersion"] = ConfigVersion;
  o["Target"] = Target;
  o["APIVersion"] = APIVersion;
  o["AuthorizationEndpoint"] = AuthorizationEndpoint;
  o["LoggregatorEndpoint"] = LoggregatorEndpoint;
  o["DopplerEndpoint"] = DopplerEndpoint;
  o["UaaEndpoint"] = UaaEndpoint;
  o["RoutingAPIEndpoint"] = RoutingAPIEndpoint;
  o["AccessToken"] = AccessToken;
  o["RefreshToken"] = RefreshToken;
  o["UAAOAuthClient"] = UAAOAuthClient;
  o["UAAOAuthClientSecret"] = UAAOAuthClientSecret;
  o["SSHOAuthClient"] = SSHOAuthClient;
  // Quota members are spelled in lower case with underscores, unlike those around them. Unmarshal
  // must register the same spelling: matching ignores case but does not bridge "MemoryLimitInMB"
  // and "memory_limit".
  const QuotaFields& q = OrganizationFields.QuotaDefinition;
  OrderedValue quota = OrderedValue::object();
  // Only guid is omitted when empty; the other quota members are written even when zero or false.
  if (!q.GUID.empty()) quota["guid"] = q.GUID;
  quota["name"] = q.Name;
  quota["memory_limit"] = q.MemoryLimitInMB;
  quota["instance_memory_limit"] = q.InstanceMemoryLimitInMB;
  quota["total_routes"] = q.RoutesLimit;
  quota["total_services"] = q.ServicesLimit;
  quota["non_basic_services_allowed"] = q.NonBasicServicesAllowed;
  quota["app_instance_limit"] = q.AppInstanceLimit;
  OrderedValue org = OrderedValue::object();
  org["GUID"] = OrganizationFields.GUID;
  org["Name"] = OrganizationFields.Name;
  org["QuotaDefinition"] = quota;
  o["OrganizationFields"] = org;
  OrderedValue space = OrderedValue::object();
  space["GUID"] = SpaceFields.GUID;
  space["Name"] = SpaceFields.Name;
  space["AllowSSH"] = SpaceFields.AllowSSH;
  o["SpaceFields"] = space;
  o["SSLDisabled"] = SSLDisabled;
  o["AsyncTimeout"] = AsyncTimeout;
  o["Trace"] = Trace;
  o["ColorEnabled"] = ColorEnabled;
  o["Locale"] = Locale;
  // The optional is passed whole, so an unset list and an empty one reach the helper as different
  // values.
  o["PluginRepos"] = PluginReposJSON(PluginRepos);
  o["MinCLIVersion"] = MinCLIVersion;
  o["MinRecommendedCLIVersion"] = MinRecommendedCLIVersion;
  return base::json::Write(o, base::json::Style::Indented);
}

// Members that are absent or null keep the value the record already had, which is how defaults
// survive: a file without UAAOAuthClient leaves "cf" in place. Fields are overwritten one at a
// time, so an error partway leaves the earlier ones changed.
base::Result<> CFConfigData::Unmarshal(std::string_view bytes) {
  auto json = ParseJSON(bytes);
  if (!json) return std::unexpected(json.error());

  QuotaFields& q = OrganizationFields.QuotaDefinition;
  // The decoders hold references to fields of this record, and the callbacks capture quota, org
  // and space by reference. All three must therefore stay alive until d.Decode has returned.
  ObjectDecoder quota("QuotaFields");
  quota.Text("guid", q.GUID)
      .Text("name", q.Name)
      .Int64("memory_limit", q.MemoryLimitInMB)
      .Int64("instance_memory_limit", q.InstanceMemoryLimitInMB)
      .Int32("total_routes", q.RoutesLimit)
      .Int32("total_services", q.ServicesLimit)
      .Flag("non_basic_services_allowed", q.NonBasicServicesAllowed)
      .Int32("app_instance_limit", q.AppInstanceLimit);
  ObjectDecoder org("OrganizationFields");
  org.Text("GUID", OrganizationFields.GUID)
      .Text("Name", OrganizationFields.Name)
      .Custom("QuotaDefinition", [&](const Value& v, const std::string&) { return quota.Decode(v); });
  ObjectDecoder space("SpaceFields");
  space.Text("GUID", SpaceFields.GUID).Text("Name", SpaceFields.Name).Flag("AllowSSH", SpaceFields.AllowSSH);

  ObjectDecoder d("CFConfigData");
  d.Int32("ConfigVersion", ConfigVersion)
      .Text("Target", Target)
      .Text("APIVersion", APIVersion)
      .Text("AuthorizationEndpoint", AuthorizationEndpoint)
      .Text("LoggregatorEndpoint", LoggregatorEndpoint)
      .Text("DopplerEndpoint", DopplerEndpoint)
      .Text("UaaEndpoint", UaaEndpoint)
      .Text("RoutingAPIEndpoint", RoutingAPIEndpoint)
      .Text("AccessToken", AccessToken)
      .Text("RefreshToken", RefreshToken)
      .Text("UAAOAuthClient", UAAOAuthClient)
      .Text("UAAOAuthClientSecret", UAAOAuthClientSecret)
      .Text("SSHOAuthClient", SSHOAuthClient)
      .Custom("OrganizationFields", [&](const Value& v, const std::string&) { return org.Decode(v); })
      .Custom("SpaceFields", [&](const Value& v, const std::string&) { return space.Decode(v); })
      .Flag("SSLDisabled", SSLDisabled)
      .Uint32("AsyncTimeout", AsyncTimeout)
      .Text("Trace", Trace)
      .Text("ColorEnabled", ColorEnabled)
      .Text("Locale", Locale)
      .Custom("PluginRepos",
              [&](const Value& v, const std::string& where) { return DecodePluginRepos(v, where, PluginRepos); })
      .Text("MinCLIVersion", MinCLIVersion)
      .Text("MinRecommendedCLIVersion", MinRecommendedCLIVersion);
  if (auto r = d.Decode(*json); !r) return r;

  // Checked after decoding, so types are enforced for other versions too:
  // {"ConfigVersion":2,"Target":"x"} gives an empty record and success, while
  // {"ConfigVersion":2,"Target":5} has already returned an error. A new record holds 0, so a file
  // without the member fails this check as well.
  if (ConfigVersion != kCFConfigVersion) {
    // Another format: read as logged out and untargeted; the next record write replaces it.
    *this = CFConfigData{};
    return {};
  }
  // Built from the parsed document rather than from the fields, since members unknown to this
  // record exist only there and WriteToken has to save them again.
  auto doc = RawDocument(*json);
  if (!doc) return std::unexpected(doc.error());
  raw = std::move(*doc);
  return {};
}

std::string CommunityPluginRepoURL() {
  std::string url = SdkSetting(kSettingPluginRepoURL).value_or("");
  return url.empty() ? std::string(sdk::deploy_defaults::kPluginRepoUrl) : url;
}

// The record built here becomes the store's initial record, and each later re-read of a changed
// file starts again from a copy of it.
std::unique_ptr<cfConfig> createCFConfigFromPersistor(std::unique_ptr<Persistor> persistor, ErrorHandler onError) {
  CFConfigData data;
  data.UAAOAuthClient = "cf";
  data.UAAOAuthClientSecret = "";
  // Has to be asked before persistor is moved below, which leaves it null. The answer is taken
  // once: if the file appears later without PluginRepos, a re-read still starts from the default
  // repository.
  if (!persistor->Exists()) {
    data.PluginRepos = std::vector<PluginRepo>{PluginRepo{"CF-Community", CommunityPluginRepoURL()}};
  }
  return std::make_unique<cfConfig>(std::move(data), std::move(persistor), std::move(onError));
}

cfConfig::cfConfig(CFConfigData data, std::unique_ptr<Persistor> persistor, ErrorHandler onError)
    : store_(std::move(data), std::move(persistor), std::move(onError)) {}

// The lambda's deduced return type drops references, so d.Target comes back as a string copied
// while the lock is held. A reference returned instead would be used after the lock is released.
#define CF_READ(expr) store_.Read([&](const CFConfigData& d) { return expr; })
// The statement must not call another accessor of the same object, because the exclusive lock is
// held and is not recursive. A comma outside parentheses would split the macro argument, and
// braces do not prevent that.
#define CF_WRITE(stmt) store_.Write([&](CFConfigData& d) { stmt; })

std::string cfConfig::APIEndpoint() const { return CF_READ(d.Target); }
std::string cfConfig::APIVersion() const { return CF_READ(d.APIVersion); }
std::string cfConfig::AuthenticationEndpoint() const { return CF_READ(d.AuthorizationEndpoint); }
OrganizationFields cfConfig::CurrentOrganization() const { return CF_READ(d.OrganizationFields); }
SpaceFields cfConfig::CurrentSpace() const { return CF_READ(d.SpaceFields); }
std::string cfConfig::DopplerEndpoint() const { return CF_READ(d.DopplerEndpoint); }
bool cfConfig::HasAPIEndpoint() const { return CF_READ(!d.APIVersion.empty() && !d.Target.empty()); }
// GUID and name are both required: GUID "g1" with an empty name counts as no organization.
bool cfConfig::HasTargetedOrganization() const {
  return CF_READ(!d.OrganizationFields.GUID.empty() && !d.OrganizationFields.Name.empty());
}
bool cfConfig::HasTargetedSpace() const { return CF_READ(!d.SpaceFields.GUID.empty() && !d.SpaceFields.Name.empty()); }
// Presence alone decides; the token is neither decoded nor checked for expiry.
bool cfConfig::IsLoggedIn() const { return CF_READ(!d.AccessToken.empty()); }
std::string cfConfig::LoggregatorEndpoint() const { return CF_READ(d.LoggregatorEndpoint); }
std::string cfConfig::MinCFCLIVersion() const { return CF_READ(d.MinCLIVersion); }
std::string cfConfig::MinRecommendedCFCLIVersion() const { return CF_READ(d.MinRecommendedCLIVersion); }
std::string cfConfig::RoutingAPIEndpoint() const { return CF_READ(d.RoutingAPIEndpoint); }
std::string cfConfig::SSHOAuthClient() const { return CF_READ(d.SSHOAuthClient); }
std::string cfConfig::UAAEndpoint() const { return CF_READ(d.UaaEndpoint); }
std::string cfConfig::UAARefreshToken() const { return CF_READ(d.RefreshToken); }
std::string cfConfig::UAAToken() const { return CF_READ(d.AccessToken); }
// UAAToken copies the token under the read lock, and decoding happens after the lock is released.
// The user getters decode anew on each call, so a token set between two calls can give answers
// about different users.
std::string cfConfig::UserEmail() const { return NewUAATokenInfo(UAAToken()).Email; }
std::string cfConfig::UserGUID() const { return NewUAATokenInfo(UAAToken()).UserGUID; }
std::string cfConfig::Username() const { return NewUAATokenInfo(UAAToken()).Username; }

// Each of these setters is a complete lock, change and save cycle, so setting five endpoints saves
// five times and other readers can observe the states in between.
void cfConfig::SetAPIEndpoint(const std::string& endpoint) { CF_WRITE(d.Target = endpoint); }
void cfConfig::SetAPIVersion(const std::string& version) { CF_WRITE(d.APIVersion = version); }
void cfConfig::SetAuthenticationEndpoint(const std::string& endpoint) { CF_WRITE(d.AuthorizationEndpoint = endpoint); }
void cfConfig::SetDopplerEndpoint(const std::string& endpoint) { CF_WRITE(d.DopplerEndpoint = endpoint); }
void cfConfig::SetLoggregatorEndpoint(const std::string& endpoint) { CF_WRITE(d.LoggregatorEndpoint = endpoint); }
void cfConfig::SetMinCFCLIVersion(const std::string& version) { CF_WRITE(d.MinCLIVersion = version); }
void cfConfig::SetMinRecommendedCFCLIVersion(const std::string& version) {
  CF_WRITE(d.MinRecommendedCLIVersion = version);
}
void cfConfig::SetOrganization(const core_config::OrganizationFields& org) { CF_WRITE(d.OrganizationFields = org); }
void cfConfig::SetRoutingAPIEndpoint(const std::string& endpoint) { CF_WRITE(d.RoutingAPIEndpoint = endpoint); }
void cfConfig::SetSSHOAuthClient(const std::string& client) { CF_WRITE(d.SSHOAuthClient = client); }
void cfConfig::SetSpace(const core_config::SpaceFields& space) { CF_WRITE(d.SpaceFields = space); }
void cfConfig::SetUAAEndpoint(const std::string& endpoint) { CF_WRITE(d.UaaEndpoint = endpoint); }
void cfConfig::SetLocale(const std::string& locale) { CF_WRITE(d.Locale = locale); }
void cfConfig::SetSSLDisabled(bool disabled) { CF_WRITE(d.SSLDisabled = disabled); }
void cfConfig::SetTrace(const std::string& trace) { CF_WRITE(d.Trace = trace); }
void cfConfig::SetColorEnabled(const std::string& enabled) { CF_WRITE(d.ColorEnabled = enabled); }
// One write clears all seven values, so no reader of this object sees a partly cleared API.
// Tokens, organization and space remain, and IsLoggedIn keeps its answer.
void cfConfig::UnsetAPI() {
  CF_WRITE({
    d.APIVersion.clear();
    d.Target.clear();
    d.AuthorizationEndpoint.clear();
    d.UaaEndpoint.clear();
    d.RoutingAPIEndpoint.clear();
    d.LoggregatorEndpoint.clear();
    d.DopplerEndpoint.clear();
  });
}
// The counterpart of UnsetAPI: login and target go, endpoints stay, so HasAPIEndpoint is
// unaffected. Assigning {} resets the nested quota too.
void cfConfig::ClearSession() {
  CF_WRITE({
    d.AccessToken.clear();
    d.RefreshToken.clear();
    d.OrganizationFields = {};
    d.SpaceFields = {};
  });
}

#undef CF_READ
#undef CF_WRITE

// The member name and the field pointer must denote the same token. The file receives the value
// under the name while getters read the field, so a mismatch would make them disagree.
void cfConfig::SetUAAToken(const std::string& token) {
  store_.WriteToken("AccessToken", &CFConfigData::AccessToken, token);
}
// Storing both tokens takes two saves; between them the file pairs one new token with one old.
void cfConfig::SetUAARefreshToken(const std::string& token) {
  store_.WriteToken("RefreshToken", &CFConfigData::RefreshToken, token);
}

}  // namespace sdk::configuration::core_config
