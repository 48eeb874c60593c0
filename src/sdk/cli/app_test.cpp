#include "sdk/cli/app.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/cli_io.h"

namespace sdk::cli {
namespace {

using support::CapturedIo;
using support::ExitCalled;

// What the action saw, or that it did not run.
struct Seen {
  // Tells an action that ran without flags from one that never ran; the other fields hold the same
  // defaults in both cases.
  bool ran = false;
  std::string branch;
  std::string status;
  bool force = false;
  // Separates "--branch=" from no branch flag at all, since the value reads as "" either way.
  bool branchGiven = false;
};

// Member order matters: app is built from captured.Io(), so captured must be declared, and so
// constructed, before it. The action registered below holds this object's address, so a copied or
// moved Fixture would still record into the original's seen.
struct Fixture {
  CapturedIo captured;
  Seen seen;
  App app{"tool", "Tool usage text", captured.Io()};

  Fixture() {
    app.AddCommand(Command{
        .name = "publish",
        .aliases = {"p"},
        .usage = "publish a thing",
        .flags = {Flag::Text("branch, B", "The branch help."), Flag::Text("status, S", "The status help."),
                  Flag::Switch("force, D", "The force help.")},
        .action = [this](FlagView& flags) -> base::Result<> {
          // Positional initialisation: the values must stay in the order in which Seen declares
          // its fields. Assigning the whole struct also replaces whatever an earlier run recorded.
          seen = {true, flags.String("branch"), flags.String("status"), flags.Bool("force"), flags.IsSet("branch")};
          return {};
        },
    });
    // This command has no action, so seen.ran stays false even when it is run; a test that uses
    // ran as evidence has to make an exception for "o".
    app.AddCommand(Command{.name = "other", .aliases = {"o"}, .usage = "another command", .flags = {}, .action = {}});
  }

  // Runs with the program path prepended; an exit becomes the returned status.
  std::optional<int> Run(std::vector<std::string> args, base::Result<>* result = nullptr) {
    // App::Run expects the program path first. args is a by-value copy, so the caller's table row
    // stays as written.
    args.insert(args.begin(), "/usr/bin/tool");
    try {
      base::Result<> r = app.Run(args);
      // Reached only when Run returns normally; after an exit the caller's result keeps its
      // earlier value, so check the returned status first.
      if (result) *result = r;
    } catch (const ExitCalled& e) {
      return e.status;
    }
    // No value means that Run came back without asking for an exit, which covers success, help
    // pages and usage errors alike.
    return std::nullopt;
  }
};

// Beyond the spelling variants, the rows fix three rules: only the first "=" splits, so
// "--branch=a=b" gives "a=b"; a repeated flag keeps its last value, even across long and short
// names; and "--force=false" leaves the switch off.
TEST(App, FlagFormsReachTheAction) {
  struct Case {
    std::vector<std::string> args;
    std::string branch;
    bool force;
  } cases[] = {
      {{"p", "--branch", "main"}, "main", false},
      {{"publish", "-B", "main"}, "main", false},
      {{"p", "-branch", "main"}, "main", false},
      {{"p", "--B", "main"}, "main", false},
      {{"p", "--branch=main"}, "main", false},
      {{"p", "-branch=main"}, "main", false},
      {{"p", "-B=main"}, "main", false},
      {{"p", "--branch=a=b"}, "a=b", false},
      {{"p", "--branch", "-dash"}, "-dash", false},
      {{"p", "--branch", "a", "-B", "last"}, "last", false},
      {{"p", "--force"}, "", true},
      {{"p", "-D"}, "", true},
      {{"p", "-force"}, "", true},
      {{"p", "--force=true"}, "", true},
      {{"p", "-D=true"}, "", true},
      {{"p", "--force=false"}, "", false},
      {{"p", "-D=false"}, "", false},
      {{"p", "-D", "-S", "pass", "-B", "x"}, "x", true},
      {{"p"}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Fixture f;
    base::Result<> result;
    EXPECT_EQ(f.Run(c.args, &result), std::nullopt);
    // ASSERT leaves the whole test at the first failing row, so the checks below can rely on the
    // action having been reached without a usage error.
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_TRUE(f.seen.ran);
    EXPECT_EQ(f.seen.branch, c.branch);
    EXPECT_EQ(f.seen.force, c.force);
    EXPECT_EQ(f.captured.out.str(), "");
    EXPECT_EQ(f.captured.err.str(), "");
  }
}

TEST(App, EmptyValueAfterEqualsIsGivenButEmpty) {
  Fixture f;
  // "--status" follows directly to show that the empty value after "=" is final: if the parser
  // went on to take the next argument, branch would read "--status".
  f.Run({"p", "--branch=", "--status", "pass"});
  ASSERT_TRUE(f.seen.ran);
  EXPECT_TRUE(f.seen.branchGiven);
  EXPECT_EQ(f.seen.branch, "");
  EXPECT_EQ(f.seen.status, "pass");
}

TEST(App, UsageErrorsShowHelpAndHandBackTheErrorWithoutRunning) {
  struct Case {
    std::vector<std::string> args;
    std::string reasonContains;
  } cases[] = {
      {{"p", "--nope", "x"}, "flag provided but not defined: -nope"},
      {{"p", "-X"}, "flag provided but not defined: -X"},
      {{"p", "--branch"}, "flag needs an argument: --branch"},
      {{"p", "-S", "pass", "-B"}, "flag needs an argument: --branch"},
      {{"p", "--force=maybe"}, "maybe"},
      {{"p", "stray"}, "stray"},
      {{"--bogus"}, "flag provided but not defined: -bogus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Fixture f;
    base::Result<> result;
    EXPECT_EQ(f.Run(c.args, &result), std::nullopt);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().text.find(c.reasonContains), std::string::npos) << result.error().text;
    EXPECT_TRUE(result.error().Is(kUsageErrorKind));
    EXPECT_FALSE(f.seen.ran);
    std::string out = f.captured.out.str();
    EXPECT_EQ(out.rfind("Incorrect Usage: " + result.error().text + "\n\n", 0), 0u) << out;
    std::string page = c.args[0] == "p" ? f.app.CommandHelpPage("publish") : f.app.HelpPage();
    EXPECT_NE(out.find(page), std::string::npos) << out;
    EXPECT_EQ(f.captured.err.str(), "");
  }
}

// "Publish" shows that names are matched with case, and the row with one empty argument that ""
// counts as an unknown command, unlike an empty list, which shows the help page.
TEST(App, UnknownCommandOrHelpTopicExitsWithStatus3) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"zzz", "--branch", "x"}, "No help topic for 'zzz'\n"},
      {{"help", "zzz"}, "No help topic for 'zzz'\n"},
      {{"h", "Publish"}, "No help topic for 'Publish'\n"},
      {{""}, "No help topic for ''\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Fixture f;
    EXPECT_EQ(f.Run(c.args), 3);
    EXPECT_EQ(f.captured.err.str(), c.line);
    EXPECT_EQ(f.captured.out.str(), "");
    EXPECT_FALSE(f.seen.ran);
  }
}

TEST(App, HelpRequestsShowTheRightPageAndRunNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string page;  // "" for the application page
  } cases[] = {
      {{}, ""},
      {{"help"}, ""},
      {{"h"}, ""},
      {{"-h"}, ""},
      {{"--help"}, ""},
      {{"help", "p"}, "publish"},
      {{"help", "publish"}, "publish"},
      {{"p", "-h"}, "publish"},
      {{"publish", "--help"}, "publish"},
      {{"p", "-B", "x", "-help"}, "publish"},
      {{"help", "help"}, "help"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Fixture f;
    base::Result<> result;
    // A help request must return rather than exit. This check also gives the next one its meaning,
    // because an exit would leave result at its default, which is a success.
    EXPECT_EQ(f.Run(c.args, &result), std::nullopt);
    EXPECT_TRUE(result.has_value());
    EXPECT_FALSE(f.seen.ran);
    EXPECT_EQ(f.captured.out.str(), c.page.empty() ? f.app.HelpPage() : f.app.CommandHelpPage(c.page));
    EXPECT_EQ(f.captured.err.str(), "");
  }
}

// OnlyShowsHelp lets a caller skip work that only a command needs; it must say yes exactly where
// Run then shows help (or answers an unknown help topic) and calls no action.
TEST(App, OnlyShowsHelpAgreesWithRunAndWritesNothing) {
  struct Case {
    std::vector<std::string> args;
    bool help;
  } cases[] = {
      {{"help"}, true},
      {{"h"}, true},
      {{"-h"}, true},
      {{"--help"}, true},
      {{"-help=true"}, true},
      {{"help", "publish"}, true},
      {{"help", "zzz"}, true},  // the help command answers with status 3, still only help
      {{"--", "help"}, true},
      {{"p", "-h"}, true},
      {{"publish", "--help"}, true},
      {{"p", "-B", "x", "-help"}, true},
      {{"o", "-h"}, true},
      {{}, false},  // Run shows the page, but an empty command line is not a request for it
      {{"p"}, false},
      {{"p", "-B", "x"}, false},
      {{"p", "-B", "-h"}, false},      // "-h" is the branch
      {{"p", "--nope", "-h"}, false},  // a usage error
      {{"p", "-h", "stray"}, true},    // help wins over a stray argument, in Run too
      {{"--bogus"}, false},
      {{"-x", "--help"}, false},
      {{"zzz", "-h"}, false},
      {{"o"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Fixture f;
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), "/usr/bin/tool");
    // Must come before f.Run below: the streams are shared, so only now does empty output prove
    // that OnlyShowsHelp itself wrote nothing.
    EXPECT_EQ(f.app.OnlyShowsHelp(argv), c.help);
    EXPECT_EQ(f.captured.out.str(), "");
    EXPECT_EQ(f.captured.err.str(), "");

    base::Result<> result;
    std::optional<int> exit = f.Run(c.args, &result);
    std::string out = f.captured.out.str();
    // The empty list enters neither branch: its help value is false, and the second condition
    // rejects it before args[0] is read.
    if (c.help) {
      EXPECT_FALSE(f.seen.ran);
      EXPECT_TRUE(exit == 3 || (exit == std::nullopt && result.has_value()));
      EXPECT_EQ(out.find("Incorrect Usage"), std::string::npos) << out;
    } else if (!c.args.empty()) {
      // Anything else either runs the command or is an error of the command line.
      EXPECT_TRUE(f.seen.ran || c.args[0] == "o" || exit == 3 || !result.has_value()) << out;
    }
  }
}

// Peek hands back the flags exactly where Run calls the action, with the values the action
// sees, and writes nothing itself; a command without an action is still previewed.
TEST(App, PeekReadsTheFlagsRunWouldHandToTheAction) {
  const std::vector<std::vector<std::string>> cases = {
      {"p", "-B", "main", "-D"},
      {"publish", "--force=false", "--branch=x"},
      {"--", "p", "-D=true"},
      {"p", "--branch", "-dash", "-S", "pass"},
      {"o"},
      {},
      {"help", "p"},
      {"-h"},
      {"--bogus", "p"},
      {"p", "-h"},
      {"p", "--nope"},
      {"p", "-B"},
      {"zzz"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    Fixture f;
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), "/usr/bin/tool");
    std::optional<FlagView> view = f.app.Peek(argv).flags;
    EXPECT_EQ(f.captured.out.str(), "");
    EXPECT_EQ(f.captured.err.str(), "");

    base::Result<> result;
    std::optional<int> exit = f.Run(args, &result);
    const bool called = f.seen.ran || (!args.empty() && args.back() == "o");
    EXPECT_EQ(view.has_value(), called) << f.captured.out.str();
    if (!view || !f.seen.ran) continue;
    EXPECT_EQ(exit, std::nullopt);
    EXPECT_EQ(view->CommandName(), "publish");
    EXPECT_EQ(view->String("branch"), f.seen.branch);
    EXPECT_EQ(view->String("status"), f.seen.status);
    EXPECT_EQ(view->Bool("force"), f.seen.force);
    EXPECT_EQ(view->IsSet("branch"), f.seen.branchGiven);
  }
}

// The invocation changes the USAGE lines alone; the NAME lines keep the plain "tool".
TEST(App, UsageLinesShowTheNameAsTyped) {
  Fixture f;
  f.app.SetInvocation("host tool");
  std::string page = f.app.CommandHelpPage("p");
  EXPECT_NE(page.find("NAME:\n   tool publish - publish a thing\n"), std::string::npos) << page;
  EXPECT_NE(page.find("USAGE:\n   host tool publish [command options]\n"), std::string::npos) << page;
  EXPECT_NE(f.app.CommandHelpPage("help").find("USAGE:\n   host tool help [command]\n"), std::string::npos);
  std::string app = f.app.HelpPage();
  EXPECT_NE(app.find("NAME:\n   tool - Tool usage text\n"), std::string::npos) << app;
  EXPECT_NE(app.find("USAGE:\n   host tool [global options] command [command options]\n"), std::string::npos) << app;
}

TEST(App, HelpPagesNameCommandUsageAndEveryFlag) {
  Fixture f;
  std::string page = f.app.CommandHelpPage("p");
  for (const char* want : {"tool publish - publish a thing", "tool publish [command options]", "ALIASES:\n   p\n",
                           "--branch value, -B value  The branch help.", "--status value, -S value  The status help.",
                           "--force, -D", "The force help.", "--help, -h"}) {
    EXPECT_NE(page.find(want), std::string::npos) << want << "\n" << page;
  }
  std::string app = f.app.HelpPage();
  for (const char* want : {"tool - Tool usage text", "publish, p", "publish a thing", "other, o", "help, h"}) {
    EXPECT_NE(app.find(want), std::string::npos) << want << "\n" << app;
  }
  // Registration order is kept in the listing. The loop above has already shown that both entries
  // exist; without it, a missing "other, o" would give npos and still pass this comparison.
  EXPECT_LT(app.find("publish, p"), app.find("other, o"));
  EXPECT_EQ(f.app.CommandHelpPage("nope"), "");
}

constexpr base::ErrorKind kActionKind{"action"};

// An action's error keeps its own kind (or none): never the usage kind, so a caller tells the two
// apart without reading texts.
TEST(App, ActionErrorIsHandedBackUnchanged) {
  CapturedIo captured;
  App app("tool", "usage", captured.Io());
  app.AddCommand(Command{
      .name = "fail", .aliases = {"f"}, .usage = "fails", .flags = {}, .action = [](FlagView&) -> base::Result<> {
        return base::Fail("Exit");
      }});
  app.AddCommand(
      Command{.name = "kind", .aliases = {}, .usage = "fails", .flags = {}, .action = [](FlagView&) -> base::Result<> {
                return base::Fail("Incorrect Usage", kActionKind);
              }});
  base::Result<> result = app.Run({"tool", "f"});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "Exit");
  EXPECT_EQ(result.error().kind, nullptr);
  EXPECT_EQ(captured.out.str(), "");
  result = app.Run({"tool", "kind"});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().Is(kActionKind));
  EXPECT_FALSE(result.error().Is(kUsageErrorKind));
}

TEST(FlagView, SetOverwritesTextFlagsOnlyAndHelpGoesToTheAppOutput) {
  Fixture f;
  base::Result<FlagView> view = f.app.Parse("p", {"-B", "old"});
  ASSERT_TRUE(view.has_value());
  ASSERT_TRUE(view->Set("branch", "new").has_value());
  EXPECT_EQ(view->String("branch"), "new");
  EXPECT_FALSE(view->Set("nope", "x").has_value());
  // Setting checks the kind of the flag as well as its name, so "force" is refused as text and
  // "branch" as a switch. Reading with the wrong kind is milder and gives "" or false, as the next
  // lines show.
  EXPECT_FALSE(view->Set("force", "true").has_value());
  EXPECT_FALSE(view->SetSwitch("branch", true).has_value());
  EXPECT_EQ(view->String("force"), "");
  EXPECT_FALSE(view->Bool("branch"));
  EXPECT_EQ(view->CommandName(), "publish");

  view->ShowHelp();
  // Exact equality also proves that the successful Parse above wrote nothing to the output.
  EXPECT_EQ(f.captured.out.str(), f.app.CommandHelpPage("publish"));
  EXPECT_THROW(view->Exit(1), ExitCalled);
  EXPECT_EQ(f.captured.exitStatus, 1);
}

TEST(FlagView, ParseReportsUsageErrorsAndUnknownCommands) {
  Fixture f;
  auto unknown = f.app.Parse("zzz", {});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(unknown.error().Is(kUsageErrorKind));
  auto refused = f.app.Parse("p", {"--nope"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().Is(kUsageErrorKind));
  EXPECT_NE(f.captured.out.str().find("Incorrect Usage"), std::string::npos);
}

// Both flags claim the short name X. AddCommand returns nothing, so the clash surfaces as an error
// from Run, which names the command as registered, "dup", although the alias was typed.
TEST(App, DuplicateFlagNamesAreADefinitionErrorNotACrash) {
  CapturedIo captured;
  App app("tool", "usage", captured.Io());
  app.AddCommand(Command{.name = "dup",
                         .aliases = {"d"},
                         .usage = "dup",
                         .flags = {Flag::Text("one, X", ""), Flag::Text("two, X", "")},
                         .action = [](FlagView&) -> base::Result<> { return {}; }});
  base::Result<> result = app.Run({"tool", "d"});
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().text.find("invalid definition of command dup"), std::string::npos);
}

}  // namespace
}  // namespace sdk::cli
