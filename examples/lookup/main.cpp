// The plug-in program: the host starts it once for the handshake ("SendMetadata") and once per
// command run. The SDK's Main tells the two apart.
#include "lookup_plugin.h"
#include "sdk/plugin/plugin.h"

int main(int argc, char** argv) {
  lookup::LookupPlugin plugin;
  // A Run that returns ends with status 1 when it reported a failure with Failed, else 0.
  sdk::plugin::Main(plugin, argc, argv, {.HostColors = true, .ExitOneAfterFailed = true});
}
