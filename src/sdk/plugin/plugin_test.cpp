/*
 * Checks what a plug-in tells the host about itself and how a start is dispatched. The first tests
 * cover the building blocks: name lists, version texts and the exact JSON of the metadata. The
 * last one drives StartWithArgs with a recording writer and runner, to show that a start leads
 * either to one metadata document or to one command run, never to both.
 */
#include "sdk/plugin/plugin.h"

#include <gtest/gtest.h>

namespace sdk::plugin {
namespace {

using Texts = std::vector<std::string>;

// The single alias is used when the list is absent and also when it is present but empty; a list
// with entries replaces it. An empty alias adds no entry.
TEST(NameAndAliases, CommandPrefersAliasesOverAlias) {
  struct Case {
    std::string alias;
    std::optional<Texts> aliases;
    Texts want;
  } cases[] = {
      {"b", std::nullopt, {"cmd", "b"}}, {"b", Texts{}, {"cmd", "b"}},   {"b", Texts{"x", "y"}, {"cmd", "x", "y"}},
      {"", std::nullopt, {"cmd"}},       {"", Texts{"x"}, {"cmd", "x"}},
  };
  for (const auto& c : cases) {
    Command command;
    command.Name = "cmd";
    command.Alias = c.alias;
    command.Aliases = c.aliases;
    EXPECT_EQ(command.NameAndAliases(), c.want) << c.alias;
  }
  Namespace ns;
  ns.Name = "ns";
  EXPECT_EQ(ns.NameAndAliases(), Texts{"ns"});
  ns.Aliases = Texts{"n"};
  EXPECT_EQ(ns.NameAndAliases(), (Texts{"ns", "n"}));
  PluginMetadata m;
  m.Name = "p";
  m.Aliases = Texts{"q", "r"};
  EXPECT_EQ(m.NameAndAliases(), (Texts{"p", "q", "r"}));
}

TEST(VersionType, StringJoinsTheThreeNumbers) {
  EXPECT_EQ((VersionType{0, 1, 4}).String(), "0.1.4");
  EXPECT_EQ((VersionType{12, 0, -3}).String(), "12.0.-3");
  EXPECT_EQ(SdkVersion.String(), "0.2.0");
}

// An absent list is encoded as null and an empty one as [], so Aliases set to an empty list and
// Namespaces left unset must come out differently. The quote in the name checks escaping.
TEST(EncodeMetadata, AbsentListsAreNullPresentOnesArraysInFieldOrder) {
  Command command;
  command.Namespace = "p";
  command.Name = "c";
  command.Hidden = true;
  PluginMetadata m;
  m.Name = "p\"q";
  m.Aliases = Texts{};
  m.Version = {1, 2, 3};
  m.Commands = std::vector<Command>{command};
  EXPECT_EQ(EncodeMetadata(m),
            R"({"Name":"p\"q","Aliases":[],"Version":{"Major":1,"Minor":2,"Build":3},)"
            R"("MinCliVersion":{"Major":0,"Minor":0,"Build":0},"Namespaces":null,)"
            R"("Commands":[{"Namespace":"p","Name":"c","Alias":"","Aliases":null,"Description":"","Usage":"",)"
            R"("Flags":null,"Hidden":true}],"SDKVersion":{"Major":0,"Minor":0,"Build":0}})");
}

// Claims SDK version 9.9.9 so that the handshake test can tell whether it is replaced: the
// document expected there carries 0.2.0. Run fails the test, since commands must go through the
// runner passed in.
class FakePlugin : public Plugin {
 public:
  PluginMetadata GetMetadata() override {
    PluginMetadata m;
    m.Name = "fake";
    m.SDKVersion = {9, 9, 9};
    return m;
  }
  void Run(PluginContext&, const std::vector<std::string>&) override { ADD_FAILURE() << "Run called directly"; }
};

TEST(StartWithArgs, OnlyTheExactSingleWordIsTheHandshake) {
  struct Case {
    Texts args;
    bool handshake;
  } cases[] = {
      {{"SendMetadata"}, true},
      {{"SendMetadata", "x"}, false},
      {{"SendMetadata", ""}, false},
      {{"sendmetadata"}, false},
      {{"SENDMETADATA"}, false},
      {{"SendMetadata "}, false},
      {{}, false},
      {{"publishbuildrecord", "--branch", "main"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakePlugin plugin;
    std::vector<std::string> written;
    std::optional<Texts> runArgs;
    StartWithArgs(
        plugin, c.args, [&](std::string_view doc) { written.emplace_back(doc); },
        [&](Plugin& p, const Texts& args) {
          EXPECT_EQ(&p, &plugin);
          runArgs = args;
        });
    if (c.handshake) {
      // ASSERT, not EXPECT: the next check indexes the first element and must not run when nothing
      // was written.
      ASSERT_EQ(written.size(), 1u);
      EXPECT_EQ(written[0], R"({"Name":"fake","Aliases":null,"Version":{"Major":0,"Minor":0,"Build":0},)"
                            R"("MinCliVersion":{"Major":0,"Minor":0,"Build":0},"Namespaces":null,"Commands":null,)"
                            R"("SDKVersion":{"Major":0,"Minor":2,"Build":0}})");
      EXPECT_FALSE(runArgs.has_value());
    } else {
      EXPECT_TRUE(written.empty());
      // Also proves that the runner was called: for the case without arguments an unset optional
      // still differs from an empty list.
      EXPECT_EQ(runArgs, c.args);
    }
  }
}

}  // namespace
}  // namespace sdk::plugin
