// The combined view of the host's two configuration files that the plug-in context is built on.
// Most operations are the main file's; login state and e-mail fall back to the Cloud Foundry
// file, which is therefore loaded only when the main file holds no IAM token.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sdk/configuration/core_config/cf_config.h"
#include "sdk/configuration/core_config/zp_config.h"

namespace sdk::configuration::core_config {

class ReadWriter {
 public:
  ReadWriter(std::unique_ptr<zpConfig> zp, std::unique_ptr<cfConfig> cf) : zp_(std::move(zp)), cf_(std::move(cf)) {}
  // With the lock file that both files' saves take: an operation that writes both files holds it
  // from the first read to the last write, so no other process changes either file in between.
  // A lock that cannot be had goes to `onError` and nothing is written.
  ReadWriter(std::unique_ptr<zpConfig> zp, std::unique_ptr<cfConfig> cf, std::string lockPath, ErrorHandler onError)
      : zp_(std::move(zp)), cf_(std::move(cf)), lockPath_(std::move(lockPath)), onError_(std::move(onError)) {}

  std::string APIEndpoint() const { return zp_->APIEndpoint(); }
  core_config::CFConfig& CFConfig() const { return *cf_; }
  std::string VarskEnvID() const { return zp_->VarskEnvID(); }
  std::string CLIInfoEndpoint() const { return zp_->CLIInfoEndpoint(); }
  bool CheckCLIVersionDisabled() const { return zp_->CheckCLIVersionDisabled(); }
  // The operations below that write both files hold the lock over both from the first read to the
  // last write and save them as one change (SaveBatch): neither file changes unless both can.
  void ClearSession();  // main file, then the Cloud Foundry file
  std::string CloudName() const { return zp_->CloudName(); }
  std::string CloudType() const { return zp_->CloudType(); }
  std::string ColorEnabled() const { return zp_->ColorEnabled(); }
  std::string ConsoleEndpoint() const { return zp_->ConsoleEndpoint(); }
  Account CurrentAccount() const { return zp_->CurrentAccount(); }
  Region CurrentRegion() const { return zp_->CurrentRegion(); }
  ResourceGroup CurrentResourceGroup() const { return zp_->CurrentResourceGroup(); }
  int32_t HTTPTimeout() const { return zp_->HTTPTimeout(); }
  bool HasAPIEndpoint() const { return zp_->HasAPIEndpoint(); }
  bool HasTargetedAccount() const { return zp_->HasTargetedAccount(); }
  bool HasTargetedCF() const { return cf_->HasAPIEndpoint(); }
  // A Cloud Foundry endpoint is set and the main file marks the dedicated environment targeted.
  bool HasTargetedVarsk() const { return HasTargetedCF() && zp_->VarskTargeted(); }
  bool HasTargetedResourceGroup() const { return zp_->HasTargetedResourceGroup(); }
  std::string IAMEndpoint() const { return zp_->IAMEndpoint(); }
  std::string IAMID() const { return zp_->IAMID(); }
  std::string IAMRefreshToken() const { return zp_->IAMRefreshToken(); }
  std::string IAMToken() const { return zp_->IAMToken(); }
  std::string XNFAccountID() const { return zp_->XNFAccountID(); }
  // The main file's IAM token, else the Cloud Foundry access token; neither is examined.
  bool IsLoggedIn() const { return zp_->IsLoggedIn() || cf_->IsLoggedIn(); }
  bool IsSSLDisabled() const { return zp_->IsSSLDisabled(); }
  std::string Locale() const { return zp_->Locale(); }
  std::pair<core_config::PluginRepo, bool> PluginRepo(const std::string& name) const { return zp_->PluginRepo(name); }
  std::vector<core_config::PluginRepo> PluginRepos() const { return zp_->PluginRepos(); }
  std::string SDKVersion() const { return zp_->SDKVersion(); }
  void SetAPIEndpoint(const std::string& endpoint) { zp_->SetAPIEndpoint(endpoint); }
  void SetAccount(const Account& account) { zp_->SetAccount(account); }
  void SetVarskEnvID(const std::string& id) { zp_->SetVarskEnvID(id); }
  void SetVarskTargeted(bool targeted) { zp_->SetVarskTargeted(targeted); }
  void SetCLIInfoEndpoint(const std::string& endpoint) { zp_->SetCLIInfoEndpoint(endpoint); }
  void SetCheckCLIVersionDisabled(bool disabled) { zp_->SetCheckCLIVersionDisabled(disabled); }
  void SetColorEnabled(const std::string& enabled);  // both files
  void SetConsoleEndpoint(const std::string& endpoint) { zp_->SetConsoleEndpoint(endpoint); }
  void SetHTTPTimeout(int32_t timeout) { zp_->SetHTTPTimeout(timeout); }
  void SetIAMEndpoint(const std::string& endpoint) { zp_->SetIAMEndpoint(endpoint); }
  void SetIAMRefreshToken(const std::string& token) { zp_->SetIAMRefreshToken(token); }
  void SetIAMToken(const std::string& token) { zp_->SetIAMToken(token); }
  void SetLocale(const std::string& locale);  // both files
  void SetPluginRepo(const core_config::PluginRepo& repo) { zp_->SetPluginRepo(repo); }
  void SetRegion(const Region& region) { zp_->SetRegion(region); }
  void SetResourceGroup(const ResourceGroup& group) { zp_->SetResourceGroup(group); }
  void SetSSLDisabled(bool disabled);       // both files
  void SetTrace(const std::string& trace);  // both files
  void SetUpdateCheckInterval(std::chrono::nanoseconds i) { zp_->SetUpdateCheckInterval(i); }
  void SetUpdateNotificationInterval(std::chrono::nanoseconds i) { zp_->SetUpdateNotificationInterval(i); }
  void SetUpdateRetryCheckInterval(std::chrono::nanoseconds i) { zp_->SetUpdateRetryCheckInterval(i); }
  void SetUsageStatsDisabled(bool disabled) { zp_->SetUsageStatsDisabled(disabled); }
  std::string Trace() const { return zp_->Trace(); }
  // Main file's endpoints, the dedicated-environment target, then the Cloud Foundry endpoints:
  // four saves of one change.
  void UnsetAPI();
  void UnsetPluginRepo(const std::string& name) { zp_->UnsetPluginRepo(name); }
  std::chrono::nanoseconds UpdateCheckInterval() const { return zp_->UpdateCheckInterval(); }
  std::chrono::nanoseconds UpdateNotificationInterval() const { return zp_->UpdateNotificationInterval(); }
  std::chrono::nanoseconds UpdateRetryCheckInterval() const { return zp_->UpdateRetryCheckInterval(); }
  bool UsageStatsDisabled() const { return zp_->UsageStatsDisabled(); }
  // The IAM token's e-mail claim, else the Cloud Foundry token's.
  std::string UserEmail() const;

  // The Cloud Foundry object itself, for the plug-in context's view of it.
  cfConfig& CF() const { return *cf_; }

 private:
  // Reads both files before an operation that writes both: a file that does not load then reaches
  // the error handler before the other one has been rewritten, so a command that ends there
  // leaves both files as they were.
  void LoadBoth() const;
  // The lock over both files, when there is a lock file; false when it could not be had (the
  // reason has gone to the error handler).
  bool LockBoth(std::optional<base::platform::FileLock>& lock) const;
  // Puts the files staged by an operation on both files in place; a failed rename goes to the
  // error handler.
  void Commit(SaveBatch& batch) const;

  std::unique_ptr<zpConfig> zp_;
  std::unique_ptr<cfConfig> cf_;
  std::string lockPath_;
  ErrorHandler onError_;
};

// Both objects over the host's files at ConfigFilePath() and CFConfigFilePath(). Nothing is read;
// only the Cloud Foundry file's existence is queried. `onError` receives every load and save
// failure of either file.
std::unique_ptr<ReadWriter> NewCoreConfig(ErrorHandler onError);
std::unique_ptr<ReadWriter> NewCoreConfigFromPath(const std::string& cfConfigPath, const std::string& mainConfigPath,
                                                  ErrorHandler onError);
std::unique_ptr<ReadWriter> NewCoreConfigFromPersistor(std::unique_ptr<Persistor> cfPersistor,
                                                       std::unique_ptr<Persistor> mainPersistor, ErrorHandler onError);

}  // namespace sdk::configuration::core_config
