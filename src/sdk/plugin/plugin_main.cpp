#include <string>
#include <vector>

#include "base/platform/process_exit.h"
#include "base/platform/process_start.h"
#include "sdk/i18n/t.h"
#include "sdk/i18n/tfunc.h"
#include "sdk/plugin/plugin.h"
#include "sdk/plugin/plugin_context.h"

namespace sdk::plugin {

void RunCommand(Plugin& plugin, const std::vector<std::string>& args) {
  // The host configuration is read lazily: Locale is the first read, so an unreadable file ends
  // the run here with "configuration error: ..." before anything else happens.
  auto context = InitPluginContext(plugin.GetMetadata().Name);
  i18n::SetT(i18n::Tfunc({context->Locale()}));
  plugin.Run(*context, args);
}

void Main(Plugin& plugin, int argc, char** argv) {
  // English is installed first, for every start (the handshake included), so that a built-in
  // catalogue that does not load ends the process at once instead of in the middle of a command.
  // A command run then reuses the loaded catalogue.
  i18n::SetT(i18n::Tfunc({"en_US"}));
  const std::vector<std::string> arguments = base::StartProcess(argc, argv);
  std::vector<const char*> argp;
  argp.reserve(arguments.size());
  for (const std::string& a : arguments) argp.push_back(a.c_str());
  Start(plugin, static_cast<int>(argp.size()), argp.data(), RunCommand);
  base::ExitProcess(0);
}

}  // namespace sdk::plugin
