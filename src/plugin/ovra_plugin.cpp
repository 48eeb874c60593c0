/*
 * Describes the plug-in to the host: name, version and namespace are filled in here, while the
 * command entries come from the command definitions.
 */
#include "plugin/ovra_plugin.h"

#include "plugin/commands/definitions.h"
#include "plugin/version.h"

namespace ovra {

sdk::plugin::PluginMetadata OvraPlugin::GetMetadata() {
  sdk::plugin::PluginMetadata m;
  m.Name = std::string(PluginName);
  m.Version = {kVersionMajor, kVersionMinor, kVersionPatch};
  // Copied from Version, so both move together.
  m.MinCliVersion = m.Version;
  m.Namespaces = std::vector<sdk::plugin::Namespace>{{
      .ParentName = "",
      .Name = std::string(PluginName),
      .Aliases = std::nullopt,
      .Description = "Integrate with Ovralyn service",
  }};
  m.Commands = commands::MetadataEntries();
  return m;
}

}  // namespace ovra
