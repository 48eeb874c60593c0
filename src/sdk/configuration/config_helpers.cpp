#include "sdk/configuration/config_helpers.h"

#include <vector>

#include "base/env.h"
#include "base/file.h"
#include "base/path_text.h"
#include "sdk/configuration/env_vars.h"

namespace sdk::configuration {
namespace {

std::string homeDir() {
  std::string home = EnvConfigHome.Get();
  return home.empty() ? UserHomeDir() : home;
}

std::string defaultConfigDirNew() { return JoinPath({homeDir(), ".nimbra"}); }
std::string defaultConfigDirOld() { return JoinPath({homeDir(), ".zephlo"}); }

}  // namespace

namespace {

// The separator a path is written with: the first one it uses, so that a path keeps the style it
// was typed in ("C:\Users\ana" or "/tmp/x" under Windows alike), else the platform's.
char SeparatorOf(std::initializer_list<std::string_view> elements) {
  for (std::string_view e : elements) {
    for (char c : e) {
      if (base::IsPathSeparator(c)) return c;
    }
  }
  return base::PreferredPathSeparator();
}

std::string CleanPathWith(std::string_view path, char sep) {
  if (path.empty()) return ".";
  const size_t rootLength = base::PathRootLength(path);
  const bool rooted = rootLength > 0;
  std::string root(path.substr(0, rootLength));
  for (char& c : root) {
    if (base::IsPathSeparator(c)) c = sep;
  }
  std::vector<std::string_view> parts;
  size_t i = rootLength;
  while (i <= path.size()) {
    size_t j = i;
    while (j < path.size() && !base::IsPathSeparator(path[j])) ++j;
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);  // a relative path may climb above its start
      }
      continue;  // ".." at the root stays at the root
    }
    parts.push_back(part);
  }
  std::string out = root;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += sep;
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

}  // namespace

std::string CleanPath(std::string_view path) { return CleanPathWith(path, SeparatorOf({path})); }

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  const char sep = SeparatorOf(elements);
  std::string joined;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    if (!joined.empty()) joined += sep;
    joined += e;
  }
  return joined.empty() ? std::string() : CleanPathWith(joined, sep);
}

bool FileExists(const std::string& path) {
  return base::Stat(path).has_value();
}

std::string UserHomeDir() {
  std::string home = Getenv("HOMEDRIVE") + Getenv("HOMEPATH");
  if (!home.empty()) return home;
  home = Getenv("USERPROFILE");
  if (!home.empty()) return home;
  // Neither: the platform's usual way (HOME or the account records; nothing more on Windows).
  return base::PlatformHomeDirectory();
}

std::string ConfigDir() {
  std::string dir = EnvConfigDir.Get();
  if (!dir.empty()) return dir;
  std::string current = defaultConfigDirNew();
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
