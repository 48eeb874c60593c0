// nimbra: a small stand-in for the host tool. It installs plug-ins through their metadata
// handshake, keeps the user's session and settings in the host's configuration files (written
// through the SDK's own configuration objects, never by hand), and starts an installed plug-in for
// `nimbra NAMESPACE COMMAND ...`, whose exit status becomes its own.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/path.h"
#include "base/platform/env.h"
#include "base/platform/process_exit.h"
#include "child_process.h"
#include "host.h"
#include "metadata.h"
#include "plugin_registry.h"
#include "sdk/configuration/env_vars.h"
#include "sdk/configuration/host_paths.h"
#include "sdk/i18n/t.h"
#include "sdk/i18n/tfunc.h"
#include "sdk/terminal/color.h"
#include "sdk/trace/logger.h"

namespace nimbra {

// Writes the message as one line on the error stream and hands `status` back, so a caller can end
// with `return host.Fail(...)`. It does not end the process itself.
int Host::Fail(std::string_view message, int status) const {
  err << "nimbra: " << message << "\n";
  err.flush();
  return status;
}

namespace {

namespace configuration = sdk::configuration;
using configuration::core_config::ReadWriter;

constexpr const char* kUsage =
    "nimbra %s: a small stand-in for the host tool, enough to install and run plug-ins.\n"
    "\n"
    "Usage:\n"
    "  nimbra plugin install PATH       install the plug-in executable at PATH\n"
    "  nimbra plugin list               show installed plug-ins and their commands\n"
    "  nimbra plugin uninstall NAME     remove an installed plug-in\n"
    "  nimbra login [-a URL] (--apikey KEY | -u USER [-p PASSWORD])\n"
    "                                   log in at the IAM token service and store the tokens\n"
    "  nimbra logout                    forget the stored tokens\n"
    "  nimbra config [--locale L] [--trace T] [--color true|false]\n"
    "                                   change settings; without options, show them\n"
    "  nimbra NAMESPACE COMMAND ...     run a command of an installed plug-in\n"
    "  nimbra NAMESPACE help            list a plug-in's commands\n"
    "\n"
    "Every command takes --help. Files live in the configuration directory: $NIMBRA_CONFIG_HOME,\n"
    "else $NIMBRA_HOME/.nimbra or ~/.nimbra when it exists, else ~/.zephlo.\n";

// The list of namespaces is an extra: when the plug-in record cannot be read, the page ends after
// the fixed text and no error is shown, so help still works with a damaged record.
void PrintUsage(Host& host) {
  std::ostream& out = host.ui.Writer();
  out << base::Format(kUsage, kHostVersion.String());
  PluginRegistry registry;
  auto plugins = registry.List();
  if (plugins && !plugins->empty()) {
    out << "\nInstalled namespaces:\n";
    // A plug-in without a namespace list counts as one with an empty list. value_or returns a
    // copy, which stays alive for the whole inner loop.
    for (const InstalledPlugin& p : *plugins)
      for (const auto& ns : p.Metadata.Namespaces.value_or(std::vector<sdk::plugin::Namespace>{}))
        out << base::Format("  %-10s %s\n", ns.Name, ns.Description);
  }
  out.flush();
}

// `nimbra NAMESPACE ARGS...`: the plug-in that owns the namespace replaces this process, with the
// host's name and the namespace in its environment.
int Dispatch(Host& host, const std::vector<std::string>& args) {
  PluginRegistry registry;
  auto found = registry.FindByNamespace(args[0]);
  if (!found) return host.Fail(found.error().text);
  if (!*found)
    return host.Fail(base::Format("%q is not a nimbra command or the namespace of an installed plug-in "
                                  "(see 'nimbra help' and 'nimbra plugin list')",
                                  args[0]),
                     kExitUsage);
  const InstalledPlugin& plugin = **found;
  if (!base::FileExists(plugin.Location))
    return host.Fail(
        base::Format("plug-in %s is recorded but its executable %s is missing; install it again with "
                     "'nimbra plugin install PATH'",
                     plugin.Metadata.Name, plugin.Location));
  (void)base::platform::SetEnv("NIMBRA_CLI", "nimbra");
  (void)base::platform::SetEnv("NIMBRA_PLUGIN_NAMESPACE", plugin.Metadata.Namespaces->front().Name);
  std::vector<std::string> argv{plugin.Location};
  argv.insert(argv.end(), args.begin() + 1, args.end());
  base::Error failed = ExecReplacing(plugin.Location, argv);
  return host.Fail(failed.text);
}

int Main(const std::vector<std::string>& args) {
  std::unique_ptr<ReadWriter> config;
  auto ui = sdk::terminal::NewStdUI();
  Host h{*ui, std::cerr, nullptr, nullptr};
  h.configExists = [] { return base::FileExists(configuration::ConfigFilePath()); };
  h.config = [&config]() -> ReadWriter& {
    if (!config) {
      config = configuration::core_config::NewCoreConfig([](const base::Error& e) {
        std::cerr << "nimbra: configuration error: " << e.text << "\n";
        base::platform::ExitProcess(kExitFailed);
      });
    }
    return *config;
  };

  // The user's settings apply to the host's own output too. They are read only from files that
  // exist: asking the configuration object would otherwise create them.
  const bool haveConfig = h.configExists();
  std::string color = configuration::EnvColor.Get();
  if (color.empty() && haveConfig) color = h.config().ColorEnabled();
  sdk::terminal::InitColorSupport(sdk::terminal::ColorsEnabled(color, sdk::terminal::TerminalSupportsColors()));
  std::string trace = configuration::EnvTrace.Get();
  if (trace.empty() && haveConfig) trace = h.config().Trace();
  sdk::trace::Logger() = sdk::trace::NewLogger(trace);
  sdk::i18n::SetT(sdk::i18n::Tfunc({haveConfig ? h.config().Locale() : "en_US"}));

  if (args.empty()) {
    PrintUsage(h);
    return kExitUsage;
  }
  const std::string& command = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "help" || command == "--help" || command == "-h") {
    PrintUsage(h);
    return kExitOk;
  }
  if (command == "version" || command == "--version") {
    h.ui.Say("nimbra version %s (plug-in SDK %s)", {kHostVersion.String(), sdk::plugin::SdkVersion.String()});
    return kExitOk;
  }
  if (command == "plugin") return PluginCommand(h, rest);
  if (command == "login") return LoginCommand(h, rest);
  if (command == "logout") return LogoutCommand(h, rest);
  if (command == "config") return ConfigCommand(h, rest);
  return Dispatch(h, args);
}

}  // namespace
}  // namespace nimbra

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  base::platform::ExitProcess(nimbra::Main(args));
}
