// Process entry: the host starts the plug-in either for its metadata handshake or to run a command.
#include <cstdio>

#include "plugin/ovra_plugin.h"
#include "sdk/cli/app.h"
#include "sdk/plugin/plugin.h"

int main(int argc, char** argv) {
  ovra::OvraPlugin plugin;
  sdk::plugin::Start(plugin, argc, argv, [](sdk::plugin::Plugin&, const std::vector<std::string>&) {
    // The plug-in context and translations that a command run needs are not wired in yet.
    std::fputs("ovra: commands are not available yet\n", stderr);
    sdk::cli::ExitProcess(1);
  });
  sdk::cli::ExitProcess(0);
}
