#include "sdk/plugin/command_declaration.h"

namespace sdk::plugin {

Command CommandDeclaration::ToHandshake(std::string_view ns) const {
  std::vector<Flag> flags;
  flags.reserve(Flags.size());
  for (const FlagDeclaration& f : Flags) {
    flags.push_back({.Name = f.Name, .Description = f.Description, .HasValue = f.HasValue, .Hidden = f.Hidden});
  }
  return {.Namespace = std::string(ns),
          .Name = Name,
          .Alias = Aliases.empty() ? std::string() : Aliases.front(),
          .Aliases = std::nullopt,
          .Description = Description,
          .Usage = Usage,
          .Flags = std::move(flags),
          .Hidden = Hidden};
}

cli::Command CommandDeclaration::ToParser() const {
  std::vector<cli::Flag> flags;
  flags.reserve(Flags.size());
  for (const FlagDeclaration& f : Flags) {
    flags.push_back(f.HasValue ? cli::Flag::Text(f.Name, f.Description) : cli::Flag::Switch(f.Name, f.Description));
  }
  return {.name = Name,
          .aliases = Aliases,
          .usage = ParserDescription.empty() ? Description : ParserDescription,
          .flags = std::move(flags),
          .action = Action};
}

std::vector<FlagDeclaration> FlagDeclarations(const std::vector<cli::Flag>& flags) {
  std::vector<FlagDeclaration> out;
  out.reserve(flags.size());
  for (const cli::Flag& f : flags) {
    out.push_back({.Name = f.name, .Description = f.usage, .HasValue = f.kind == cli::FlagKind::Text, .Hidden = false});
  }
  return out;
}

std::vector<Command> HandshakeCommands(std::string_view ns, const std::vector<CommandDeclaration>& declarations) {
  std::vector<Command> out;
  out.reserve(declarations.size());
  for (const CommandDeclaration& d : declarations) out.push_back(d.ToHandshake(ns));
  return out;
}

void AddParserCommands(cli::App& app, const std::vector<CommandDeclaration>& declarations) {
  for (const CommandDeclaration& d : declarations) app.AddCommand(d.ToParser());
}

}  // namespace sdk::plugin
