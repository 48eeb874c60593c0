// The host's main configuration file: the user's platform login state and preferences.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "sdk/configuration/core_config/config_store.h"
#include "sdk/configuration/core_config/records.h"
#include "sdk/configuration/disk_persistor.h"

namespace sdk::configuration::core_config {

// The SDK version (sdk/version.h) as stamped into the main file on every record write: "0.2.0".
std::string SDKVersionText();

// The main file's record. Members of its JSON form are named like the fields, in this order.
struct ZPConfigData final : DataInterface {
  std::string APIEndpoint;
  std::string ConsoleEndpoint;
  std::string Region;
  std::string RegionID;
  std::string RegionType;
  std::string IAMEndpoint;
  std::string IAMToken;
  std::string IAMRefreshToken;
  core_config::Account Account;
  core_config::ResourceGroup ResourceGroup;
  bool VarskTargeted = false;
  std::string VarskEnvID;
  std::optional<std::vector<PluginRepo>> PluginRepos;  // absent is written as null
  bool SSLDisabled = false;
  std::string Locale;
  std::string Trace;
  std::string ColorEnabled;
  int32_t HTTPTimeout = 0;
  std::string CLIInfoEndpoint;
  bool CheckCLIVersionDisabled = false;
  bool UsageStatsDisabled = false;
  std::string SDKVersion;
  int64_t UpdateCheckInterval = 0;         // nanoseconds
  int64_t UpdateRetryCheckInterval = 0;    // nanoseconds
  int64_t UpdateNotificationInterval = 0;  // nanoseconds

  // The last known whole content of the file, members unknown to the record included; numbers
  // as doubles. Never written as a member of its own.
  Value raw = Value::object();

  // Indented JSON, every member written, no final line break.
  base::Result<std::string> Marshal() override;
  // Fills the fields (exact or case-insensitive member names; a wrong JSON type is an error),
  // then replaces the raw document.
  base::Result<> Unmarshal(std::string_view bytes) override;
};

// The main file's object: loaded on first use, answered from memory afterwards; each setter
// changes memory and saves the whole file. Load and save failures go to the error handler.
class zpConfig {
 public:
  zpConfig(std::unique_ptr<Persistor> persistor, ErrorHandler onError);

  std::string APIEndpoint() const;
  bool HasAPIEndpoint() const;
  bool IsSSLDisabled() const;
  std::string ConsoleEndpoint() const;
  core_config::Region CurrentRegion() const;
  std::string CloudName() const;
  std::string CloudType() const;
  std::string IAMEndpoint() const;
  std::string IAMToken() const;
  std::string IAMRefreshToken() const;
  std::string UserEmail() const;     // "email" claim of IAMToken; empty when undecodable
  std::string IAMID() const;         // "iam_id" claim
  std::string XNFAccountID() const;  // "xnf" of the "account" claim
  bool IsLoggedIn() const;           // IAMToken is not empty; content and expiry not examined
  core_config::Account CurrentAccount() const;
  bool HasTargetedAccount() const;
  core_config::ResourceGroup CurrentResourceGroup() const;
  bool HasTargetedResourceGroup() const;
  std::vector<core_config::PluginRepo> PluginRepos() const;
  // The first repository whose name equals `name` ignoring case; {} and false when none does.
  std::pair<core_config::PluginRepo, bool> PluginRepo(const std::string& name) const;
  std::string Locale() const;
  std::string Trace() const;
  std::string ColorEnabled() const;
  int32_t HTTPTimeout() const;
  std::string CLIInfoEndpoint() const;
  bool CheckCLIVersionDisabled() const;
  std::chrono::nanoseconds UpdateCheckInterval() const;
  std::chrono::nanoseconds UpdateRetryCheckInterval() const;
  std::chrono::nanoseconds UpdateNotificationInterval() const;
  bool UsageStatsDisabled() const;
  std::string SDKVersion() const;
  bool VarskTargeted() const;
  std::string VarskEnvID() const;

  // Record writes: each stamps SDKVersion, rebuilds the raw document from the fields and saves.
  void SetAPIEndpoint(const std::string& endpoint);
  void SetConsoleEndpoint(const std::string& endpoint);
  void SetRegion(const core_config::Region& region);
  void SetIAMEndpoint(const std::string& endpoint);
  void SetAccount(const core_config::Account& account);
  void SetResourceGroup(const core_config::ResourceGroup& group);
  void SetPluginRepo(const core_config::PluginRepo& repo);  // appended; duplicates allowed
  void UnsetPluginRepo(const std::string& name);            // saves even when nothing matched
  void SetSSLDisabled(bool disabled);
  void SetHTTPTimeout(int32_t timeout);
  void SetCheckCLIVersionDisabled(bool disabled);
  void SetUpdateCheckInterval(std::chrono::nanoseconds interval);
  void SetUpdateRetryCheckInterval(std::chrono::nanoseconds interval);
  void SetUpdateNotificationInterval(std::chrono::nanoseconds interval);
  void SetCLIInfoEndpoint(const std::string& endpoint);
  void SetUsageStatsDisabled(bool disabled);
  void SetColorEnabled(const std::string& enabled);
  void SetLocale(const std::string& locale);
  void SetTrace(const std::string& trace);
  void SetVarskTargeted(bool targeted);
  void SetVarskEnvID(const std::string& id);
  void ClearSession();  // tokens emptied, account and resource group reset
  void UnsetAPI();      // endpoints and region emptied

  // Token writes: the raw document is saved with the new entry, keeping unknown members; the
  // SDK version is not stamped.
  void SetIAMToken(const std::string& token);
  void SetIAMRefreshToken(const std::string& token);

 private:
  template <class F>
  void recordWrite(F&& change);

  ConfigStore<ZPConfigData> store_;
};

// The repository list as both host files hold it: null for an absent list.
base::Result<> DecodePluginRepos(const Value& v, const std::string& where,
                                 std::optional<std::vector<PluginRepo>>& field);
base::json::OrderedValue PluginReposJSON(const std::optional<std::vector<PluginRepo>>& repos);

// CloudName's rule over a RegionID of three ":"-separated parts.
std::string CloudNameOf(const std::string& regionID);

// Text comparison under simple case folding (ASCII and the common Unicode letters).
bool EqualFoldText(const std::string& a, const std::string& b);

}  // namespace sdk::configuration::core_config
