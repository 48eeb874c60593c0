// Process entry: the host starts the plug-in either for its metadata handshake or to run a command.
#include "plugin/ovra_plugin.h"
#include "sdk/plugin/plugin.h"

int main(int argc, char** argv) {
  ovra::OvraPlugin plugin;
  sdk::plugin::Main(plugin, argc, argv);
}
