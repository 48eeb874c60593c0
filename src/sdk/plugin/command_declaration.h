// One declaration per command: the handshake's entry (plugin::Command) and the parser's command
// (cli::Command) are both made from it, so the two cannot disagree on names, aliases or flags.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/cli/app.h"
#include "sdk/plugin/plugin.h"

namespace sdk::plugin {

struct FlagDeclaration {
  std::string Name;  // long name, ", ", one-letter short name ("text, t"), as cli::Flag takes it
  std::string Description;
  bool HasValue = true;  // a text flag; false: a switch
  bool Hidden = false;   // left out of the handshake's list; the parser still takes it
};

struct CommandDeclaration {
  std::string Name;
  std::vector<std::string> Aliases;  // the first is the handshake's Alias
  std::string Description;           // the handshake's description and the parser's one-line text
  // The parser's one-line text where it differs from the handshake's (its letter case, say);
  // empty: Description.
  std::string ParserDescription{};
  std::string Usage;  // the handshake's usage line ("nimbra memo add [--text TEXT]")
  std::vector<FlagDeclaration> Flags;
  bool Hidden = false;  // left out of the host's help
  cli::Action Action;   // may be empty where only the handshake is made (GetMetadata)

  // The handshake's entry under namespace `ns`: Alias the first alias (or ""), Aliases absent,
  // Flags every flag (an empty list when there are none).
  Command ToHandshake(std::string_view ns) const;
  // The parser's command: the same name, every alias, the same flags, the action.
  cli::Command ToParser() const;
};

// The declarations of the parser's flags `flags`, in order, none hidden.
std::vector<FlagDeclaration> FlagDeclarations(const std::vector<cli::Flag>& flags);

// ToHandshake of each declaration, in order.
std::vector<Command> HandshakeCommands(std::string_view ns, const std::vector<CommandDeclaration>& declarations);
// Registers ToParser of each declaration with `app`, in order.
void AddParserCommands(cli::App& app, const std::vector<CommandDeclaration>& declarations);

}  // namespace sdk::plugin
