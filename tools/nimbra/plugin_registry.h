// The host's record of installed plug-ins. Each plug-in's executable is copied into its own
// directory, PluginDir(name) under the configuration directory (which also holds the plug-in's
// settings file); what its handshake answered is kept in PluginRepoDir()/config.json, so that
// listing plug-ins and dispatching commands never start a plug-in just to ask what it is.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "sdk/plugin/plugin.h"

namespace nimbra {

struct InstalledPlugin {
  std::string Location;  // the installed executable
  sdk::plugin::PluginMetadata Metadata;
};

// Asks the executable at a path for its metadata document.
using HandshakeFunc = std::function<base::Result<std::string>(const std::string& executable)>;

// The real handshake: the executable started with the single argument "SendMetadata"; it must
// exit with status 0 within 30 s, and what it wrote to standard output is the document.
base::Result<std::string> RunHandshake(const std::string& executable);

struct InstallOutcome {
  InstalledPlugin plugin;
  std::optional<sdk::plugin::VersionType> replaced;  // the version installed before, if any
};

class PluginRegistry {
 public:
  // Works on the directories of the current configuration directory (ConfigDir()).
  explicit PluginRegistry(HandshakeFunc handshake = RunHandshake);

  // Every installed plug-in, ordered by name. No record file yet: none (nothing is created).
  base::Result<std::vector<InstalledPlugin>> List() const;

  // The plug-in whose namespace has `word` as its name or alias; none when no plug-in has.
  base::Result<std::optional<InstalledPlugin>> FindByNamespace(const std::string& word) const;

  // Installs the executable at `source`: runs its handshake, checks the document (CheckMetadata),
  // refuses a namespace that another plug-in owns, copies the executable into the plug-in's
  // directory (replacing an earlier copy atomically) and records the metadata. A plug-in of the
  // same name is replaced. On any failure nothing recorded changes.
  base::Result<InstallOutcome> Install(const std::string& source);

  // Removes the plug-in's directory (its executable and settings) and its record.
  base::Result<InstalledPlugin> Uninstall(const std::string& name);

 private:
  HandshakeFunc handshake_;
};

}  // namespace nimbra
