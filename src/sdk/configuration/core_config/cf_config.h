// The host's Cloud Foundry configuration file (format version 3): the Cloud Foundry login state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/configuration/core_config/config_store.h"
#include "sdk/configuration/core_config/records.h"
#include "sdk/configuration/core_config/zp_config.h"

namespace sdk::configuration::core_config {

// Typed fields serve the getters and whole-record saves, while raw serves token saves. A new
// member needs a line in both Marshal and Unmarshal: without the first it is lost at the next
// whole-record save, and without the second its stored value is never read and the default is
// written over it. The struct has no lock of its own; ConfigStore guards it.
struct CFConfigData final : DataInterface {
  int32_t ConfigVersion = 0;  // written as 3 always
  std::string Target;
  std::string APIVersion;
  std::string AuthorizationEndpoint;
  std::string LoggregatorEndpoint;
  std::string DopplerEndpoint;
  std::string UaaEndpoint;
  std::string RoutingAPIEndpoint;
  // An empty value means logged out. The user's email, GUID and name are decoded from this token
  // and not stored separately.
  std::string AccessToken;
  std::string RefreshToken;
  std::string UAAOAuthClient;
  std::string UAAOAuthClientSecret;
  std::string SSHOAuthClient;
  // The member shares its type's name, so the type is qualified with core_config:: here and in the
  // next line; inside the struct the plain name means the member.
  core_config::OrganizationFields OrganizationFields;
  core_config::SpaceFields SpaceFields;
  bool SSLDisabled = false;
  // No accessor of cfConfig touches this; it is carried so that a whole-record save keeps it.
  // Being unsigned, -1 in the file is a decoding error.
  uint32_t AsyncTimeout = 0;
  std::string Trace;
  // Text rather than a flag: a JSON true here is a decoding error.
  std::string ColorEnabled;
  std::string Locale;
  // Unset differs from empty. A missing file starts with the one default repository, while an
  // existing file without this member leaves the optional unset.
  std::optional<std::vector<PluginRepo>> PluginRepos;
  std::string MinCLIVersion;
  std::string MinRecommendedCLIVersion;

  // Starts as an object so that WriteToken can index it by member name. Unmarshal refills it from
  // the file, and ConfigStore::Write from Marshal's output.
  Value raw = Value::object();  // the last known whole file; never written as a member

  // Stamps ConfigVersion 3 into the record, then writes it indented with every member.
  base::Result<std::string> Marshal() override;
  // A file of any version but 3 reads as an empty record (logged out, untargeted), no error.
  base::Result<> Unmarshal(std::string_view bytes) override;
};

// The Cloud Foundry file's operations as the plug-in context offers them.
class CFConfig {
 public:
  virtual ~CFConfig() = default;
  // Getters return copies that do not follow later changes. Values fetched by separate calls may
  // come from either side of a concurrent write.
  virtual std::string APIEndpoint() const = 0;
  virtual std::string APIVersion() const = 0;
  virtual std::string AuthenticationEndpoint() const = 0;
  virtual void ClearSession() = 0;
  virtual core_config::OrganizationFields CurrentOrganization() const = 0;
  virtual core_config::SpaceFields CurrentSpace() const = 0;
  virtual std::string DopplerEndpoint() const = 0;
  virtual bool HasAPIEndpoint() const = 0;  // both APIVersion and Target set
  virtual bool HasTargetedOrganization() const = 0;
  virtual bool HasTargetedSpace() const = 0;
  virtual bool IsLoggedIn() const = 0;
  virtual std::string LoggregatorEndpoint() const = 0;
  virtual std::string MinCFCLIVersion() const = 0;
  virtual std::string MinRecommendedCFCLIVersion() const = 0;
  virtual std::string RoutingAPIEndpoint() const = 0;
  virtual std::string SSHOAuthClient() const = 0;
  // Setters return nothing: a failed lock, read or save reaches only the error handler, so a
  // caller cannot tell from the call whether the file was updated.
  virtual void SetAPIEndpoint(const std::string& endpoint) = 0;
  virtual void SetAPIVersion(const std::string& version) = 0;
  virtual void SetAuthenticationEndpoint(const std::string& endpoint) = 0;
  virtual void SetDopplerEndpoint(const std::string& endpoint) = 0;
  virtual void SetLoggregatorEndpoint(const std::string& endpoint) = 0;
  virtual void SetMinCFCLIVersion(const std::string& version) = 0;
  virtual void SetMinRecommendedCFCLIVersion(const std::string& version) = 0;
  virtual void SetOrganization(const core_config::OrganizationFields& org) = 0;
  virtual void SetRoutingAPIEndpoint(const std::string& endpoint) = 0;
  virtual void SetSSHOAuthClient(const std::string& client) = 0;
  virtual void SetSpace(const core_config::SpaceFields& space) = 0;
  virtual void SetUAAEndpoint(const std::string& endpoint) = 0;
  virtual void SetUAARefreshToken(const std::string& token) = 0;
  virtual void SetUAAToken(const std::string& token) = 0;
  virtual std::string UAAEndpoint() const = 0;
  virtual std::string UAARefreshToken() const = 0;
  virtual std::string UAAToken() const = 0;
  virtual void UnsetAPI() = 0;
  virtual std::string UserEmail() const = 0;
  virtual std::string UserGUID() const = 0;
  virtual std::string Username() const = 0;
};

// The implementation backed by a file. Even a const getter may read the disk, because first use
// triggers the load. The store holds a mutex and a unique_ptr, so objects cannot be copied.
class cfConfig final : public CFConfig {
 public:
  // Takes ownership of persistor, which must not be null since the store dereferences it
  // unchecked. Nothing is read here, and load errors appear at first use.
  cfConfig(CFConfigData data, std::unique_ptr<Persistor> persistor, ErrorHandler onError);

  std::string APIEndpoint() const override;
  std::string APIVersion() const override;
  std::string AuthenticationEndpoint() const override;
  void ClearSession() override;
  core_config::OrganizationFields CurrentOrganization() const override;
  core_config::SpaceFields CurrentSpace() const override;
  std::string DopplerEndpoint() const override;
  bool HasAPIEndpoint() const override;
  bool HasTargetedOrganization() const override;
  bool HasTargetedSpace() const override;
  bool IsLoggedIn() const override;
  std::string LoggregatorEndpoint() const override;
  std::string MinCFCLIVersion() const override;
  std::string MinRecommendedCFCLIVersion() const override;
  std::string RoutingAPIEndpoint() const override;
  std::string SSHOAuthClient() const override;
  void SetAPIEndpoint(const std::string& endpoint) override;
  void SetAPIVersion(const std::string& version) override;
  void SetAuthenticationEndpoint(const std::string& endpoint) override;
  void SetDopplerEndpoint(const std::string& endpoint) override;
  void SetLoggregatorEndpoint(const std::string& endpoint) override;
  void SetMinCFCLIVersion(const std::string& version) override;
  void SetMinRecommendedCFCLIVersion(const std::string& version) override;
  void SetOrganization(const core_config::OrganizationFields& org) override;
  void SetRoutingAPIEndpoint(const std::string& endpoint) override;
  void SetSSHOAuthClient(const std::string& client) override;
  void SetSpace(const core_config::SpaceFields& space) override;
  void SetUAAEndpoint(const std::string& endpoint) override;
  void SetUAARefreshToken(const std::string& token) override;
  void SetUAAToken(const std::string& token) override;
  std::string UAAEndpoint() const override;
  std::string UAARefreshToken() const override;
  std::string UAAToken() const override;
  void UnsetAPI() override;
  std::string UserEmail() const override;
  std::string UserGUID() const override;
  std::string Username() const override;

  // Used by the combined view to keep both files' settings alike.
  void SetLocale(const std::string& locale);
  // Like its neighbours here, this is absent from CFConfig, so callers need the concrete type.
  void SetSSLDisabled(bool disabled);
  void SetTrace(const std::string& trace);
  void SetColorEnabled(const std::string& enabled);

 private:
  // The object's only state: record, lock, persistor and error handler all live inside it, and the
  // methods reach the record only through it.
  ConfigStore<CFConfigData> store_;
};

// The community repository's address: NIMBRA_PLUGIN_REPO_URL (SdkSetting) when set, else the built-in default.
std::string CommunityPluginRepoURL();

// A record with UAAOAuthClient "cf" and, when the file does not exist yet, the "CF-Community"
// repository; the file itself is not read.
std::unique_ptr<cfConfig> createCFConfigFromPersistor(std::unique_ptr<Persistor> persistor, ErrorHandler onError);

}  // namespace sdk::configuration::core_config
