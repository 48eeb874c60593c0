#include "sdk/plugin/plugin.h"

#include "base/format.h"
#include "base/platform/file.h"

namespace sdk::plugin {
namespace {

using base::json::OrderedValue;

// An absent list becomes null and an empty one becomes [], so the two stay distinguishable in the
// document.
OrderedValue Texts(const std::optional<std::vector<std::string>>& list) {
  if (!list) return nullptr;
  OrderedValue out = OrderedValue::array();
  for (const std::string& s : *list) out.push_back(s);
  return out;
}

// Treats absent and empty lists as Texts does, converting each element with `toJson`.
template <class T, class F>
OrderedValue List(const std::optional<std::vector<T>>& list, F toJson) {
  if (!list) return nullptr;
  OrderedValue out = OrderedValue::array();
  for (const T& item : *list) out.push_back(toJson(item));
  return out;
}

OrderedValue VersionJson(const VersionType& v) {
  OrderedValue out = OrderedValue::object();
  out["Major"] = v.Major;
  out["Minor"] = v.Minor;
  out["Build"] = v.Build;
  return out;
}

OrderedValue FlagJson(const Flag& f) {
  OrderedValue out = OrderedValue::object();
  out["Name"] = f.Name;
  out["Description"] = f.Description;
  out["HasValue"] = f.HasValue;
  out["Hidden"] = f.Hidden;
  return out;
}

OrderedValue CommandJson(const Command& c) {
  OrderedValue out = OrderedValue::object();
  out["Namespace"] = c.Namespace;
  out["Name"] = c.Name;
  // The single alias and the alias list are written side by side as they were set; only
  // NameAndAliases chooses between them.
  out["Alias"] = c.Alias;
  out["Aliases"] = Texts(c.Aliases);
  out["Description"] = c.Description;
  out["Usage"] = c.Usage;
  out["Flags"] = List(c.Flags, FlagJson);
  out["Hidden"] = c.Hidden;
  return out;
}

OrderedValue NamespaceJson(const Namespace& n) {
  OrderedValue out = OrderedValue::object();
  out["ParentName"] = n.ParentName;
  out["Name"] = n.Name;
  out["Aliases"] = Texts(n.Aliases);
  out["Description"] = n.Description;
  return out;
}

// The name comes first, followed by the aliases in their given order. Duplicates are kept, and
// without aliases the result holds just the name.
std::vector<std::string> Prepend(const std::string& name, const std::optional<std::vector<std::string>>& aliases) {
  std::vector<std::string> out{name};
  if (aliases) out.insert(out.end(), aliases->begin(), aliases->end());
  return out;
}

}  // namespace

std::string VersionType::String() const { return base::Format("%d.%d.%d", Major, Minor, Build); }

std::vector<std::string> Command::NameAndAliases() const {
  // The single Alias counts only when the list is absent or empty. Name "push" with Alias "p"
  // gives {"push", "p"}; once Aliases holds "up", the result is {"push", "up"} and "p" is left
  // out.
  if ((!Aliases || Aliases->empty()) && !Alias.empty()) return {Name, Alias};
  return Prepend(Name, Aliases);
}

std::vector<std::string> Namespace::NameAndAliases() const { return Prepend(Name, Aliases); }

std::vector<std::string> PluginMetadata::NameAndAliases() const { return Prepend(Name, Aliases); }

OrderedValue ToJson(const PluginMetadata& m) {
  OrderedValue out = OrderedValue::object();
  out["Name"] = m.Name;
  out["Aliases"] = Texts(m.Aliases);
  out["Version"] = VersionJson(m.Version);
  out["MinCliVersion"] = VersionJson(m.MinCliVersion);
  out["Namespaces"] = List(m.Namespaces, NamespaceJson);
  out["Commands"] = List(m.Commands, CommandJson);
  out["SDKVersion"] = VersionJson(m.SDKVersion);
  return out;
}

std::string EncodeMetadata(const PluginMetadata& metadata) {
  return base::json::Write(ToJson(metadata), base::json::Style::Compact);
}

void WriteToStdout(std::string_view document) {
  // A blocking descriptor takes the whole document in one write; writing on only matters when a
  // signal or a non-blocking pipe cuts a write short. A failed write is dropped.
  (void)base::platform::OutputFile::StandardOutput().WriteAll(document);
}

void StartWithArgs(Plugin& plugin, const std::vector<std::string>& args, const MetadataWriter& write,
                   const CommandRunner& runCommand) {
  // The request has to be the sole argument. "SendMetadata" followed by anything else goes to
  // runCommand like an ordinary command.
  if (args.size() == 1 && args[0] == "SendMetadata") {
    PluginMetadata metadata = plugin.GetMetadata();
    // Set after GetMetadata returns, so it replaces whatever the plug-in put in this field.
    metadata.SDKVersion = SdkVersion;
    write(EncodeMetadata(metadata));
    // Without this return the metadata request would also be run as a command.
    return;
  }
  runCommand(plugin, args);
}

void Start(Plugin& plugin, int argc, const char* const* argv, const CommandRunner& runCommand) {
  std::vector<std::string> args;
  // argv[0], the program name, is skipped. With no further arguments the list is empty and
  // runCommand receives it that way.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  StartWithArgs(plugin, args, WriteToStdout, runCommand);
}

}  // namespace sdk::plugin
