#include "sdk/plugin/command_declaration.h"

#include <gtest/gtest.h>

#include "support/cli_io.h"

namespace sdk::plugin {
namespace {

std::vector<CommandDeclaration> Declarations(std::string* seen) {
  return {
      {.Name = "add",
       .Aliases = {"a", "new"},
       .Description = "Save a memo",
       .Usage = "nimbra memo add [--text TEXT]",
       .Flags = {{.Name = "text, t", .Description = "the memo"},
                 {.Name = "quiet", .Description = "say nothing", .HasValue = false, .Hidden = true}},
       .Hidden = false,
       .Action = [seen](cli::FlagView& flags) -> base::Result<> {
         *seen = flags.String("text") + (flags.Bool("quiet") ? " quietly" : "");
         return {};
       }},
      {.Name = "list",
       .Aliases = {},
       .Description = "Show the memos",
       .Usage = "nimbra memo list",
       .Flags = {},
       .Hidden = false,
       .Action = {}},
  };
}

// The handshake and the parser made from one declaration agree: names, aliases, flags.
TEST(CommandDeclaration, GivesTheHandshakeEntryAndTheParserCommand) {
  std::string seen;
  const std::vector<CommandDeclaration> declarations = Declarations(&seen);
  PluginMetadata m;
  m.Name = "memo";
  m.Commands = HandshakeCommands("memo", declarations);
  EXPECT_EQ(EncodeMetadata(m).substr(EncodeMetadata(m).find("\"Commands\"")),
            R"("Commands":[{"Namespace":"memo","Name":"add","Alias":"a","Aliases":null,"Description":"Save a memo",)"
            R"("Usage":"nimbra memo add [--text TEXT]","Flags":[{"Name":"text, t","Description":"the memo",)"
            R"("HasValue":true,"Hidden":false},{"Name":"quiet","Description":"say nothing","HasValue":false,)"
            R"("Hidden":true}],"Hidden":false},{"Namespace":"memo","Name":"list","Alias":"","Aliases":null,)"
            R"("Description":"Show the memos","Usage":"nimbra memo list","Flags":[],"Hidden":false}],)"
            R"("SDKVersion":{"Major":0,"Minor":0,"Build":0}})");

  support::CapturedIo captured;
  cli::App app("memo", "Keep memos", captured.Io());
  AddParserCommands(app, declarations);
  for (const char* alias : {"add", "a", "new"}) {
    seen.clear();
    ASSERT_TRUE(app.Run({"memo", alias, "-t", "milk", "--quiet"}).has_value()) << captured.out.str();
    EXPECT_EQ(seen, "milk quietly") << alias;
  }
  EXPECT_NE(app.CommandHelpPage("add").find("--text value, -t value"), std::string::npos) << app.CommandHelpPage("add");
  EXPECT_NE(app.HelpPage().find("Show the memos"), std::string::npos) << app.HelpPage();
  EXPECT_TRUE(app.Run({"memo", "list"}).has_value());  // no action: nothing to do
}

// A parser text of its own goes to the parser only; the handshake keeps Description. The parser's
// flags, turned back into declarations, give the same handshake flags.
TEST(CommandDeclaration, ParserTextAndFlagsFromTheParser) {
  const std::vector<cli::Flag> flags = {cli::Flag::Text("policy, p", "the policy"),
                                        cli::Flag::Switch("force", "end with 1 unless it may proceed")};
  const CommandDeclaration declaration{.Name = "gate",
                                       .Aliases = {"g"},
                                       .Description = "evaluate the gate",
                                       .ParserDescription = "Evaluate the gate",
                                       .Usage = "nimbra memo gate --policy POLICY [--force]",
                                       .Flags = FlagDeclarations(flags),
                                       .Hidden = false,
                                       .Action = {}};
  const cli::Command parser = declaration.ToParser();
  EXPECT_EQ(parser.usage, "Evaluate the gate");
  ASSERT_EQ(parser.flags.size(), 2u);
  EXPECT_EQ(parser.flags[0].name, "policy, p");
  EXPECT_EQ(parser.flags[0].kind, cli::FlagKind::Text);
  EXPECT_EQ(parser.flags[1].kind, cli::FlagKind::Switch);
  EXPECT_EQ(parser.flags[1].usage, "end with 1 unless it may proceed");

  const Command handshake = declaration.ToHandshake("memo");
  EXPECT_EQ(handshake.Description, "evaluate the gate");
  ASSERT_TRUE(handshake.Flags.has_value());
  ASSERT_EQ(handshake.Flags->size(), 2u);
  EXPECT_TRUE((*handshake.Flags)[0].HasValue);
  EXPECT_FALSE((*handshake.Flags)[1].HasValue);
  EXPECT_FALSE((*handshake.Flags)[1].Hidden);
}

}  // namespace
}  // namespace sdk::plugin
