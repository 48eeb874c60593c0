#include <cstdio>

#include "plugin/ovra_plugin.h"
#include "sdk/cli/app.h"

namespace ovra {

// Placeholder until the run driver lands: a command run must not pretend to work.
void OvraPlugin::Run(sdk::plugin::PluginContext&, const std::vector<std::string>&) {
  std::fputs("ovra: commands are not available yet\n", stderr);
  sdk::cli::ExitProcess(1);
}

}  // namespace ovra
