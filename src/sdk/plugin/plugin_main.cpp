#include <string>
#include <vector>

#include "base/platform/process_exit.h"
#include "base/platform/process_start.h"
#include "sdk/i18n/t.h"
#include "sdk/i18n/tfunc.h"
#include "sdk/plugin/plugin.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/ui.h"

namespace sdk::plugin {

void RunCommand(Plugin& plugin, const std::vector<std::string>& args, const MainOptions& options) {
  // The host configuration is read lazily: Locale is the first read, so an unreadable file ends
  // the run here with "configuration error: ..." before anything else happens.
  auto context = InitPluginContext(plugin.GetMetadata().Name);
  i18n::SetT(i18n::Tfunc({context->Locale()}));
  // Decided once, before the plug-in's first output, as the locale is.
  if (options.HostColors) {
    terminal::InitColorSupport(terminal::ColorsEnabled(context->ColorEnabled(), terminal::TerminalSupportsColors()));
  }
  plugin.Run(*context, args);
}

void RunCommand(Plugin& plugin, const std::vector<std::string>& args) { RunCommand(plugin, args, MainOptions{}); }

void Main(Plugin& plugin, int argc, char** argv, const MainOptions& options) {
  // English is installed first, for every start (the handshake included), so that a built-in
  // catalogue that does not load ends the process at once instead of in the middle of a command.
  // A command run then reuses the loaded catalogue.
  i18n::SetT(i18n::Tfunc({"en_US"}));
  const std::vector<std::string> arguments = base::platform::StartProcess(argc, argv);
  std::vector<const char*> argp;
  argp.reserve(arguments.size());
  for (const std::string& a : arguments) argp.push_back(a.c_str());
  bool ranCommand = false;
  Start(plugin, static_cast<int>(argp.size()), argp.data(), [&](Plugin& p, const std::vector<std::string>& args) {
    ranCommand = true;
    RunCommand(p, args, options);
  });
  base::platform::ExitProcess(ranCommand && options.ExitOneAfterFailed && terminal::FailedReports() > 0 ? 1 : 0);
}

void Exit(int status) { base::platform::ExitProcess(status); }

}  // namespace sdk::plugin
