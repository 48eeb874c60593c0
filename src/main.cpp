// Process entry: the host starts the plug-in either for its metadata handshake or to run a command.
#include "base/platform/process_exit.h"
#include "base/platform/process_start.h"
#include "plugin/ovra_plugin.h"
#include "sdk/cli/app.h"
#include "sdk/i18n/t.h"
#include "sdk/i18n/tfunc.h"
#include "sdk/plugin/plugin.h"
#include "sdk/plugin/plugin_context.h"

int main(int argc, char** argv) {
  // English is installed first, for every start (the handshake included), so that a built-in
  // catalogue that does not load ends the process at once instead of in the middle of a command.
  // A command run then reuses the loaded catalogue.
  sdk::i18n::SetT(sdk::i18n::Tfunc({"en_US"}));
  const std::vector<std::string> arguments = base::StartProcess(argc, argv);
  std::vector<const char*> argp;
  for (const std::string& a : arguments) argp.push_back(a.c_str());
  ovra::OvraPlugin plugin;
  sdk::plugin::Start(plugin, static_cast<int>(argp.size()), argp.data(),
                     [](sdk::plugin::Plugin& p, const std::vector<std::string>& args) {
                       // The host configuration is read lazily: Locale is the first read, so an unreadable file
                       // ends the run here with "configuration error: ..." before anything else happens.
                       auto context = sdk::plugin::InitPluginContext(p.GetMetadata().Name);
                       sdk::i18n::SetT(sdk::i18n::Tfunc({context->Locale()}));
                       p.Run(*context, args);
                     });
  base::ExitProcess(0);
}
