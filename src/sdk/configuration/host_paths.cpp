#include "sdk/configuration/host_paths.h"

#include "base/path.h"
#include "base/platform/env.h"
#include "sdk/configuration/env_vars.h"

namespace sdk::configuration {
namespace {

using base::FileExists;
using base::JoinPath;

std::string homeDir() {
  std::string home = EnvConfigHome.Get();
  return home.empty() ? UserHomeDir() : home;
}

std::string defaultConfigDirNew() { return JoinPath({homeDir(), ".nimbra"}); }
std::string defaultConfigDirOld() { return JoinPath({homeDir(), ".zephlo"}); }

}  // namespace

std::string UserHomeDir() {
  std::string home = Getenv("HOMEDRIVE") + Getenv("HOMEPATH");
  if (!home.empty()) return home;
  home = Getenv("USERPROFILE");
  if (!home.empty()) return home;
  // Neither: the platform's usual way (HOME or the account records; nothing more on Windows).
  return base::platform::PlatformHomeDirectory();
}

std::string ConfigDir() {
  std::string dir = EnvConfigDir.Get();
  if (!dir.empty()) return dir;
  std::string current = defaultConfigDirNew();
  // When both default directories exist, .nimbra wins and .zephlo is ignored.
  if (FileExists(current)) return current;
  return defaultConfigDirOld();
}

std::string ConfigFilePath() { return JoinPath({ConfigDir(), "config.json"}); }
std::string PluginRepoDir() { return JoinPath({ConfigDir(), "plugins"}); }
std::string PluginDir(std::string_view pluginName) { return JoinPath({PluginRepoDir(), pluginName}); }
std::string CFHome() { return ConfigDir(); }
std::string CFConfigDir() { return JoinPath({CFHome(), ".cf"}); }
std::string CFConfigFilePath() { return JoinPath({CFConfigDir(), "config.json"}); }

}  // namespace sdk::configuration
