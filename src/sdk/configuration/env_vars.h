// The host's environment settings. A setting may be known under a current and an older variable
// name; both are honoured so that a user of the older host keeps working.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform/env.h"
#include "base/result.h"

namespace sdk::configuration {

struct Env {
  // Variable names in lookup order: the current form first, then older forms.
  std::vector<std::string> names;

  // The value of the first name whose value is a non-empty text; empty when every name is unset
  // or empty (unset and empty are the same here).
  std::string Get() const;
  // Sets every name, in order, to `value`; stops at and returns the first failure.
  base::Result<> Set(const std::string& value) const;
};

// The table shared with the host and other plug-ins. Built before main runs; never changes.
inline const Env EnvTrace{{"NIMBRA_TRACE", "ZEPHLO_TRACE"}};
inline const Env EnvColor{{"NIMBRA_COLOR", "ZEPHLO_COLOR"}};
inline const Env EnvVersionCheck{{"NIMBRA_VERSION_CHECK", "ZEPHLO_VERSION_CHECK"}};  // reserved
inline const Env EnvAnalytics{{"NIMBRA_ANALYTICS", "ZEPHLO_ANALYTICS"}};             // reserved
inline const Env EnvHTTPTimeout{{"NIMBRA_HTTP_TIMEOUT", "ZEPHLO_HTTP_TIMEOUT"}};     // reserved
inline const Env EnvAPIKey{{"NIMBRA_API_KEY", "ZEPHLO_API_KEY"}};                    // reserved
inline const Env EnvConfigHome{{"NIMBRA_HOME", "ZEPHLO_HOME"}};
inline const Env EnvConfigDir{{"NIMBRA_CONFIG_HOME"}};
inline const Env EnvCLIName{{"NIMBRA_CLI", "ZEPHLO_CLI"}};
inline const Env EnvPluginNamespace{{"NIMBRA_PLUGIN_NAMESPACE", "ZEPHLO_PLUGIN_NAMESPACE"}};

// The SDK's own settings, each read as NIMBRA_<name>: kSettingIAMClientSecret (the IAM token
// client's secret), kSettingConfigLockWait (seconds a save of the host's files waits for another
// process's lock), kSettingEastAsianWidth (table widths of ambiguous characters) and
// kSettingPluginRepoURL (the plug-in repository a new Cloud Foundry file names).
inline constexpr std::string_view kSettingPrefix = "NIMBRA_";
inline constexpr std::string_view kSettingIAMClientSecret = "IAM_CLIENT_SECRET";
inline constexpr std::string_view kSettingConfigLockWait = "CONFIG_LOCK_WAIT";
inline constexpr std::string_view kSettingEastAsianWidth = "EAST_ASIAN_WIDTH";
inline constexpr std::string_view kSettingPluginRepoURL = "PLUGIN_REPO_URL";

// Gives the SDK's settings a second name under a plug-in's own prefix ("MYPLUGIN_" makes
// MYPLUGIN_CONFIG_LOCK_WAIT), which wins over the NIMBRA_ form when it is set and not empty, so a
// plug-in that documented names of its own keeps them. Empty (the default): NIMBRA_ only. Call it
// once, at the start of main, before anything reads a setting or starts a thread.
void SetSettingPrefix(std::string prefix);

// The SDK setting `name` (one of the kSetting* names): the plug-in prefix's variable when set and
// not empty, else NIMBRA_<name> as the environment has it (nullopt when undefined).
std::optional<std::string> SdkSetting(std::string_view name);

// The value of one variable; empty when unset (base::platform::GetEnvOrEmpty).
inline std::string Getenv(const std::string& name) { return base::platform::GetEnvOrEmpty(name); }

}  // namespace sdk::configuration
