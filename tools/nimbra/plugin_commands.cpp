// nimbra plugin install | list | uninstall
#include <string>
#include <vector>

#include "base/format.h"
#include "host.h"
#include "options.h"
#include "plugin_registry.h"
#include "sdk/configuration/host_paths.h"
#include "sdk/terminal/color.h"

namespace nimbra {
namespace {

using sdk::terminal::CommandColor;

// Parses the path, leaves the work to PluginRegistry::Install and reports the outcome. The
// registry's error text is shown as it is, so it has to make sense alone.
int Install(Host& host, const std::vector<std::string>& args) {
  auto app = NewCommandApp("plugin install",
                           "Install a plug-in executable: runs its metadata handshake, checks "
                           "what it offers, copies it into the configuration directory.");
  std::string path;
  app->add_option("PATH", path, "the plug-in executable")->required();
  // A status here means the help page or a complaint has already been printed, so the command ends
  // before it touches the registry.
  if (auto status = ParseOptions(host, *app, args)) return *status;

  host.ui.Say("Installing plug-in %s...", {path});
  PluginRegistry registry;
  auto outcome = registry.Install(path);
  if (!outcome) return host.Fail(outcome.error().text);
  const auto& m = outcome->plugin.Metadata;
  // `replaced` is set whenever a plug-in of this name was already recorded, so installing the same
  // version again prints this line too.
  if (outcome->replaced)
    host.ui.Say("Replaced %s %s with %s.", {m.Name, outcome->replaced->String(), m.Version.String()});
  host.ui.Ok();
  // front() relies on the registry having run CheckMetadata, which demands exactly one namespace.
  host.ui.Say("Plug-in %s %s is installed in %s; its commands run as %s.",
              {CommandColor(m.Name), m.Version.String(), sdk::configuration::PluginDir(m.Name),
               CommandColor("nimbra " + m.Namespaces->front().Name + " COMMAND")});
  return kExitOk;
}

// The commands of a plug-in, one per line: "name (alias)".
std::string CommandLines(const sdk::plugin::PluginMetadata& m) {
  std::string out;
  if (!m.Commands) return out;
  for (const auto& c : *m.Commands) {
    // Hidden commands are left out of the table, but nothing here keeps them from being run.
    if (c.Hidden) continue;
    if (!out.empty()) out += "\n";
    out += c.Name;
    auto words = c.NameAndAliases();
    if (words.size() > 1) {
      out += " (";
      // Starts at 1 to skip the command's own name, printed above: "list" with the aliases "ls"
      // and "l" gives "list (ls, l)".
      for (size_t i = 1; i < words.size(); ++i) out += (i > 1 ? ", " : "") + words[i];
      out += ")";
    }
  }
  return out;
}

// Prints one row for each plug-in, with its commands as several lines in the last cell. Plug-ins
// are not started for this; the recorded metadata is enough.
int List(Host& host, const std::vector<std::string>& args) {
  auto app = NewCommandApp("plugin list", "Show the installed plug-ins and their commands.");
  if (auto status = ParseOptions(host, *app, args)) return *status;

  PluginRegistry registry;
  auto plugins = registry.List();
  if (!plugins) return host.Fail(plugins.error().text);
  // Having no plug-ins is a normal state, so this prints a hint and ends with success.
  if (plugins->empty()) {
    host.ui.Say("No plug-ins installed. Install one with %s.", {CommandColor("nimbra plugin install PATH")});
    return kExitOk;
  }
  auto table = host.ui.Table({"Plugin Name", "Version", "SDK Version", "Namespace", "Commands"});
  for (const InstalledPlugin& p : *plugins) {
    const auto& m = p.Metadata;
    // Records read from disk are decoded but do not go through CheckMetadata again, so the
    // namespace may be missing; the cell is then empty.
    std::string ns = m.Namespaces && !m.Namespaces->empty() ? m.Namespaces->front().Name : "";
    table->Add({m.Name, m.Version.String(), m.SDKVersion.String(), ns, CommandLines(m)});
  }
  table->Print();
  return kExitOk;
}

// The name must be the plug-in's own, exactly as recorded; a namespace or alias is not looked up.
// A failure can also mean that the record entry is gone but the directory could not be deleted.
int Uninstall(Host& host, const std::vector<std::string>& args) {
  auto app = NewCommandApp("plugin uninstall", "Remove an installed plug-in with its directory and settings.");
  std::string name;
  app->add_option("NAME", name, "the plug-in's name, as 'nimbra plugin list' shows it")->required();
  if (auto status = ParseOptions(host, *app, args)) return *status;

  host.ui.Say("Uninstalling plug-in %s...", {name});
  PluginRegistry registry;
  auto removed = registry.Uninstall(name);
  if (!removed) return host.Fail(removed.error().text);
  host.ui.Ok();
  return kExitOk;
}

constexpr const char* kPluginUsage =
    "Usage: nimbra plugin install PATH | list | uninstall NAME\n"
    "  install PATH     install the plug-in executable at PATH\n"
    "  list             show installed plug-ins and their commands\n"
    "  uninstall NAME   remove an installed plug-in\n";

}  // namespace

int PluginCommand(Host& host, const std::vector<std::string>& args) {
  if (args.empty()) return host.Fail("plugin: name a command: install PATH, list or uninstall NAME", kExitUsage);
  // These words count as help only in first place. `nimbra plugin install --help` passes
  // {"--help"} on to Install, whose parser prints its own page.
  if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    host.ui.Writer() << kPluginUsage;
    host.ui.Writer().flush();
    return kExitOk;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "install") return Install(host, rest);
  if (args[0] == "list") return List(host, rest);
  if (args[0] == "uninstall") return Uninstall(host, rest);
  // A missing or unknown subcommand is a usage error, while a failure inside a subcommand returns
  // whatever status that subcommand chose.
  return host.Fail(base::Format("plugin: unknown command %q (see 'nimbra plugin help')", args[0]), kExitUsage);
}

}  // namespace nimbra
