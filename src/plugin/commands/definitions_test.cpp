/*
 * Runs the command definitions through a real application with captured output and a substitute
 * for the commands' work, so no record is sent. Harness registers the four definitions and notes
 * what the substitute saw; its Run turns a process exit, which arrives as an exception, into a
 * returned status. The tests cover flag dispatch, the two endings of a failed run, the agreement
 * between parser and host views, and the help pages.
 */
#include "plugin/commands/definitions.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "support/cli_io.h"

namespace ovra::commands {
namespace {

using support::CapturedIo;
using support::ExitCalled;

// The four definitions over one substitute Run that records the flags it saw and returns
// `result`, run through the application the way the run driver builds it.
struct Harness {
  // Declared before app because members are initialised in declaration order and app's initialiser
  // calls captured.Io().
  CapturedIo captured;
  Context context;
  // Starts out as success; a test that wants a failing command assigns an error before calling
  // Run.
  base::Result<> result;  // what the substitute Run returns
  std::optional<std::string> ranCommand;
  std::map<std::string, std::string> texts;
  // Keeps the address, so a test can tell the shared context from a copy of it.
  Context* contextSeen = nullptr;
  sdk::cli::App app{"ovra", "Integrate with Ovralyn service", captured.Io()};

  Harness() {
    // The closure keeps `this`, and every registered action holds a copy of it. A Harness must
    // therefore stay where it was built: the actions of a copied one would still write into the
    // first.
    auto run = [this](sdk::cli::FlagView& flags, Context& ctx) -> base::Result<> {
      ranCommand = flags.CommandName();
      contextSeen = &ctx;
      // The same names are read whichever command runs, although no command has all of these
      // flags. Reading one that the command lacks must therefore not fail.
      for (const char* name : {"branch", "env", "ruletype", "policy", "drilldownurl", "logicalappname"}) {
        texts[name] = flags.String(name);
      }
      texts["forcedecision"] = flags.Bool("forcedecision") ? "true" : "false";
      if (flags.CommandName() == "publishtestrecord") {
        // The test command replaces its drill-down link; later reads must see the new value.
        EXPECT_TRUE(flags.Set("drilldownurl", "https://replaced.example/x").has_value());
        // Stored under a second key, so the value given on the command line, read before Set,
        // stays available for comparison.
        texts["drilldownurl.after"] = flags.String("drilldownurl");
      }
      return result;
    };
    app.AddCommand(PublishBuildRecordDefinition(run, context));
    app.AddCommand(PublishTestRecordDefinition(run, context));
    app.AddCommand(PublishDeployRecordDefinition(run, context));
    app.AddCommand(EvaluateGateDefinition(run, context));
  }

  // Runs with the program path first; returns the exit status when the process was ended.
  std::optional<int> Run(std::vector<std::string> args, base::Result<>* out = nullptr) {
    // The arguments are taken by value, so this insertion leaves the caller's list alone.
    args.insert(args.begin(), "ovra");
    try {
      base::Result<> r = app.Run(args);
      // Skipped when the process exit is thrown: `out` then keeps whatever the caller had in it,
      // and only the returned status counts.
      if (out) *out = r;
    } catch (const ExitCalled& e) {
      return e.status;
    }
    // No status means the application returned by itself, with success or with an error; `out`
    // tells which.
    return std::nullopt;
  }
};

TEST(Definitions, DispatchAndFlagsReachRunWithTheSharedContext) {
  // The rows mix full names and aliases, long and short flags, values after a space or an equals
  // sign, and a long name behind a single dash (-env). Short names belong to their command: -E
  // sets env under p but ruletype under g.
  struct Case {
    std::vector<std::string> args;
    std::string command;
    std::string flag;
    std::string value;
  } cases[] = {
      {{"b", "--branch", "main"}, "publishbuildrecord", "branch", "main"},
      {{"publishbuildrecord", "-B", "main"}, "publishbuildrecord", "branch", "main"},
      {{"p", "-E", "dev"}, "publishtestrecord", "env", "dev"},
      {{"publishtestrecord", "--drilldownurl=https://d.example"},
       "publishtestrecord",
       "drilldownurl",
       "https://d.example"},
      {{"d", "-env", "prod"}, "publishdeployrecord", "env", "prod"},
      {{"g", "-E", "code"}, "evaluategate", "ruletype", "code"},
      {{"evaluategate", "--policy=P1", "-L", "app"}, "evaluategate", "policy", "P1"},
      {{"g", "-D"}, "evaluategate", "forcedecision", "true"},
      {{"g", "--forcedecision=false"}, "evaluategate", "forcedecision", "false"},
      {{"g"}, "evaluategate", "forcedecision", "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // A new harness for each case, so that no command name or flag text is left over from the
    // previous one.
    Harness h;
    base::Result<> result;
    EXPECT_EQ(h.Run(c.args, &result), std::nullopt);
    EXPECT_TRUE(result.has_value());
    EXPECT_EQ(h.ranCommand, c.command);
    EXPECT_EQ(h.texts[c.flag], c.value);
    EXPECT_EQ(h.contextSeen, &h.context);
    EXPECT_EQ(h.captured.out.str(), "");
  }
}

TEST(Definitions, TestCommandSeesItsOverwrittenDrillDownUrl) {
  Harness h;
  h.Run({"p", "-U", "https://given.example"});
  EXPECT_EQ(h.texts["drilldownurl"], "https://given.example");
  EXPECT_EQ(h.texts["drilldownurl.after"], "https://replaced.example/x");
}

TEST(Definitions, RunErrorsShowHelpAndExit1ExceptTheGatesExit) {
  // What decides is the pair of command and error kind. ErrExit is handed back for evaluategate,
  // yet gives help and status 1 for publishbuildrecord.
  struct Case {
    std::string command;
    std::string error;
    bool handedBack;          // returned from the parser instead of help and exit 1
    bool exitKind = false;    // the run returns ErrExit() rather than a plain error with this text
    bool noDecision = false;  // the run returns ErrNoDecision()
  } cases[] = {
      {"publishbuildrecord", "ovra: logicalappname flag not specified", false},
      {"publishtestrecord", "ovra: filelocation flag not specified", false},
      {"publishdeployrecord", "ovra: env flag not specified", false},
      {"evaluategate", "ovra: policy flag not specified", false},
      {"evaluategate", "Exit", true, true},
      {"evaluategate", "Exit", false},  // the text alone is not the kind
      {"evaluategate", "exit", false},
      {"evaluategate", "Exit ", false},
      {"publishbuildrecord", "Exit", false, true},
      {"evaluategate", "Exit", true, false, true},
      {"publishdeployrecord", "Exit", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " / " + c.error + (c.exitKind ? " (ErrExit)" : "") +
                 (c.noDecision ? " (ErrNoDecision)" : ""));
    Harness h;
    // The kind flags win over the text: with either one set, `error` is not used to build the
    // result, only to label the case and to check the text handed back.
    h.result = c.exitKind     ? base::Result<>(std::unexpected(ErrExit()))
               : c.noDecision ? base::Result<>(std::unexpected(ErrNoDecision()))
                              : base::Fail(c.error);
    base::Result<> result;
    std::optional<int> status = h.Run({c.command}, &result);
    if (c.handedBack) {
      EXPECT_EQ(status, std::nullopt);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().text, c.error);
      // The kind survives, so that the run driver can pick the exit status by it.
      if (c.noDecision) {
        EXPECT_TRUE(result.error().Is(kNoDecisionKind));
      }
      EXPECT_EQ(h.captured.out.str(), "");
    } else {
      EXPECT_EQ(status, 1);
      // The output must equal the help page exactly, so the error text may not be printed at this
      // level.
      EXPECT_EQ(h.captured.out.str(), h.app.CommandHelpPage(c.command));
    }
  }
}

TEST(Definitions, FallsBackToHandingTheErrorBackWhenExitReturns) {
  Context context;
  std::ostringstream out, err;
  std::optional<int> exited;
  // This exit function only records the status and returns, unlike the harness's, so control runs
  // on past Exit in the action and reaches its final return.
  sdk::cli::App app("ovra", "usage", sdk::cli::Io{&out, &err, [&](int s) { exited = s; }});
  app.AddCommand(PublishBuildRecordDefinition(
      [](sdk::cli::FlagView&, Context&) -> base::Result<> { return base::Fail("ovra: branch flag not specified"); },
      context));
  base::Result<> result = app.Run({"ovra", "b"});
  EXPECT_EQ(exited, 1);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "ovra: branch flag not specified");
}

TEST(Definitions, ParserAndMetadataDescribeTheSameCommands) {
  Context context;
  const std::vector<sdk::cli::Command> cli = CliCommands(context);
  const std::vector<sdk::plugin::Command> meta = MetadataEntries();
  ASSERT_EQ(cli.size(), 4u);
  ASSERT_EQ(meta.size(), 4u);
  struct Case {
    sdk::cli::Command cli;
    sdk::plugin::Command meta;
    // Spelled out for each command because the host's description cannot stand in for it: the
    // gate's two texts differ in the case of their first letter.
    const char* parserUsage;
  } cases[] = {
      {cli[0], meta[0], "publish build record to Ovralyn"},
      {cli[1], meta[1], "publish test record to Ovralyn"},
      {cli[2], meta[2], "publish deploy record to Ovralyn"},
      {cli[3], meta[3], "Evaluate Ovralyn gate policy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cli.name);
    EXPECT_EQ(c.cli.name, c.meta.Name);
    EXPECT_EQ(c.cli.aliases, std::vector<std::string>{c.meta.Alias});
    EXPECT_EQ(c.cli.usage, c.parserUsage);
    EXPECT_TRUE(c.cli.action);
    // These two checks are fatal on purpose: the loop below dereferences the optional and indexes
    // both lists with one counter.
    ASSERT_TRUE(c.meta.Flags.has_value());
    ASSERT_EQ(c.cli.flags.size(), c.meta.Flags->size());
    for (size_t i = 0; i < c.cli.flags.size(); ++i) {
      EXPECT_EQ(c.cli.flags[i].name, (*c.meta.Flags)[i].Name);
      EXPECT_EQ(c.cli.flags[i].usage, (*c.meta.Flags)[i].Description);
      EXPECT_EQ(c.cli.flags[i].kind == sdk::cli::FlagKind::Text, (*c.meta.Flags)[i].HasValue);
    }
  }
}

TEST(Definitions, HelpPageListsEveryFlagWithItsHelpText) {
  Harness h;
  Context context;
  // Supplies the expected names and flags only; the pages come from the harness's application,
  // whose definitions are built from the same rows.
  const std::vector<sdk::cli::Command> defs = CliCommands(context);
  for (const auto& command : defs) {
    SCOPED_TRACE(command.name);
    std::string page = h.app.CommandHelpPage(command.name);
    EXPECT_NE(page.find("ovra " + command.name + " - " + command.usage), std::string::npos) << page;
    EXPECT_NE(page.find("ovra " + command.name + " [command options]"), std::string::npos) << page;
    for (const auto& flag : command.flags) {
      // A text flag shows the word after both spellings, as in "--ruletype value, -E value"; a
      // switch shows none, as in "--forcedecision, -D".
      std::string value = flag.kind == sdk::cli::FlagKind::Text ? " value" : "";
      std::string synopsis = "--" + flag.LongName() + value + ", -" + flag.ShortName() + value;
      EXPECT_NE(page.find(synopsis), std::string::npos) << synopsis;
      EXPECT_NE(page.find(flag.usage), std::string::npos) << flag.name;
    }
  }
}

}  // namespace
}  // namespace ovra::commands
