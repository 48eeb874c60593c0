// Process entry: the host starts the plug-in either for its metadata handshake or to run a command.
#include "plugin/ovra_plugin.h"
#include "sdk/configuration/env_vars.h"
#include "sdk/plugin/plugin.h"

int main(int argc, char** argv) {
  // The SDK's settings keep ovra's older names too (OVRA_CONFIG_LOCK_WAIT, ...), which win over
  // the NIMBRA_ ones when both are set.
  sdk::configuration::SetSettingPrefix("OVRA_");
  ovra::OvraPlugin plugin;
  // ovra's colours follow the environment (NIMBRA_COLOR) and the terminal only, not the host's
  // stored setting; its Run ends the process itself.
  sdk::plugin::Main(plugin, argc, argv, {.HostColors = false, .ExitOneAfterFailed = false});
}
