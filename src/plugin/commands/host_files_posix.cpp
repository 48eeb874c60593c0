/*
 * Recognises the host's own files with std::filesystem. In resolves the configuration directory
 * and notes which token files exist; Owner resolves a path and tests it by its place below that
 * directory, then by identity against those files.
 */
#include "plugin/commands/host_files.h"

#include <filesystem>
#include <system_error>

#include "sdk/configuration/host_paths.h"

namespace ovra::commands {

namespace fs = std::filesystem;

HostFiles HostFiles::Find() { return In(sdk::configuration::ConfigDir()); }

HostFiles HostFiles::In(const std::string& configDir) {
  HostFiles h;
  std::error_code ec;
  fs::path dir = fs::canonical(configDir, ec);
  if (ec) return h;  // no directory: nothing can resolve into it
  h.dir_ = dir.string();
  for (const fs::path& file :
       {dir / "config.json", dir / ".cf" / "config.json", dir / "plugins" / "ovra" / "config.json"}) {
    if (fs::exists(file, ec)) h.tokenFiles_.push_back(file.string());
  }
  return h;
}

std::optional<std::string> HostFiles::Owner(const std::string& path) const {
  if (dir_.empty()) return std::nullopt;
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  // With dir_ /h/cfg, the file /h/cfg/plugins/a.json gives plugins/a.json and is the host's, while
  // /h/work/x gives ../work/x and skips the name test.
  const fs::path rel = real.lexically_relative(dir_);
  if (!rel.empty() && *rel.begin() != "..") {
    const std::string first = rel.begin()->string();
    const bool directlyInside = std::next(rel.begin()) == rel.end();
    if ((directlyInside && (first == "config.json" || first.starts_with("."))) || first == ".cf" ||
        first == "plugins") {
      return real.string();
    }
  }
  // Catches a hard link elsewhere, which canonical leaves under its own path.
  for (const std::string& file : tokenFiles_) {
    if (fs::equivalent(real, file, ec) && !ec) return real.string();
  }
  return std::nullopt;
}

}  // namespace ovra::commands
