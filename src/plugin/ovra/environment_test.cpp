/*
 * Checks the environment functions by table, with a reader over a map in place of the process
 * environment and a real FlagView over a made-up command. Rows pass their variables or options to
 * one call and compare the error text, the context fields or the link, printing their input on a
 * mismatch. The last test swaps the process-wide trace printer for a recorder and has to put the
 * old one back.
 */
#include "plugin/ovra/environment.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "sdk/trace/logger.h"

namespace ovra {
namespace {

using Vars = std::map<std::string, std::string>;

// The map is captured by value, so the reader stays usable after a temporary map is gone. A
// missing key gives nullopt and an empty entry gives "", the distinction that "present" and "set"
// rest on.
EnvReader Reader(const Vars& vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Markers fixed by the test so the cases do not depend on the compiled-in landscape.
Vars WithMarkers(Vars vars) {
  // emplace keeps an entry that is already there, so a row that names a marker itself would win
  // over these defaults.
  vars.emplace("OVRA_MARKER_PIPELINE_DEV", "pipe-dev.x");
  vars.emplace("OVRA_MARKER_PIPELINE_INTEGRATION", "pipe-int.x");
  vars.emplace("OVRA_MARKER_CONSOLE_TEST", "console-test.x");
  vars.emplace("OVRA_MARKER_CONSOLE_DEV", "console-dev.x");
  return vars;
}

// The rows with empty values pin the rule that being defined is enough, for OVRA_NO_AUTO as well.
// In the row with both names the map is sorted with BUILD_PREFIX first, yet LOGICAL_APP_NAME is
// reported, so the order comes from the function and not from the variables.
TEST(Environment, ProhibitEnvironmentVariables) {
  struct Case {
    Vars vars;
    std::string want;  // "" for no error
  } cases[] = {
      {{}, ""},
      {{{"LOGICAL_APP_NAME", "x"}}, "LOGICAL_APP_NAME"},
      {{{"LOGICAL_APP_NAME", ""}}, "LOGICAL_APP_NAME"},  // presence alone counts
      {{{"BUILD_PREFIX", ""}}, "BUILD_PREFIX"},
      {{{"BUILD_PREFIX", "b"}, {"LOGICAL_APP_NAME", "a"}}, "LOGICAL_APP_NAME"},
      {{{"OVRA_NO_AUTO", ""}, {"LOGICAL_APP_NAME", "a"}, {"BUILD_PREFIX", "b"}}, ""},
      {{{"TOOLCHAIN_ID", "tc"}}, ""},
  };
  for (const auto& c : cases) {
    Context ctx;
    auto r = ProhibitEnvironmentVariables(ctx, Reader(c.vars));
    // A Result is true on success, so success is compared as an empty text.
    EXPECT_EQ(r ? "" : r.error().text, c.want) << ::testing::PrintToString(c.vars);
  }
}

TEST(Environment, ValidateEnvironmentVariables) {
  struct Case {
    Vars vars;
    std::string wantErr;
    std::string wantEnv;
    std::string wantToolchain;
  } cases[] = {
      {{}, "TOOLCHAIN_ID", "prod", ""},
      {{{"TOOLCHAIN_ID", ""}}, "TOOLCHAIN_ID", "prod", ""},
      {{{"TOOLCHAIN_ID", "tc"}}, "", "prod", "tc"},
      {{{"TOOLCHAIN_ID", "tc"}, {"NIMBRA_DEVOPS_ENV", "StAgInG"}}, "", "staging", "tc"},
      {{{"TOOLCHAIN_ID", "tc"}, {"NIMBRA_DEVOPS_ENV", "DEV"}}, "", "dev", "tc"},
      {{{"TOOLCHAIN_ID", "tc"}, {"NIMBRA_DEVOPS_ENV", "qa"}}, "", "prod", "tc"},
      // Outside a pipeline the fallback toolchain variable is not read.
      {{{"PIPELINE_TOOLCHAIN_ID", "p"}}, "TOOLCHAIN_ID", "prod", ""},
      // Inside a pipeline: the environment is refined before the toolchain is missed.
      {{{"KVD_URL", "https://pipe-int.x/a"}}, "PIPELINE_TOOLCHAIN_ID", "staging", ""},
      {{{"KVD_URL", "https://pipe-int.x/a"}, {"PIPELINE_TOOLCHAIN_ID", ""}}, "PIPELINE_TOOLCHAIN_ID", "staging", ""},
      {{{"KVD_URL", "https://h"}, {"PIPELINE_TOOLCHAIN_ID", "p"}}, "", "prod", "p"},
      {{{"KVD_URL", "https://h"}, {"PIPELINE_TOOLCHAIN_ID", "p"}, {"TOOLCHAIN_ID", "t"}}, "", "prod", "t"},
      {{{"KVD_URL", "https://pipe-int.x"}, {"NIMBRA_DEVOPS_ENV", "dev"}, {"TOOLCHAIN_ID", "t"}}, "", "staging", "t"},
      {{{"KVD_URL", "https://pipe-dev.x"}, {"NIMBRA_DEVOPS_ENV", "staging"}, {"TOOLCHAIN_ID", "t"}}, "", "dev", "t"},
      // Later markers override earlier ones.
      {{{"KVD_URL", "console-test.x console-dev.x"}, {"TOOLCHAIN_ID", "t"}}, "", "dev", "t"},
      {{{"KVD_URL", "pipe-dev.x console-test.x"}, {"TOOLCHAIN_ID", "t"}}, "", "staging", "t"},
      // An empty KVD_URL is not a pipeline.
      {{{"KVD_URL", ""}, {"PIPELINE_TOOLCHAIN_ID", "p"}}, "TOOLCHAIN_ID", "prod", ""},
      // Values are used as found.
      {{{"TOOLCHAIN_ID", " a/b? "}}, "", "prod", " a/b? "},
  };
  for (const auto& c : cases) {
    Context ctx;
    auto r = ValidateEnvironmentVariables(ctx, Reader(WithMarkers(c.vars)));
    std::string what = ::testing::PrintToString(c.vars);
    EXPECT_EQ(r ? "" : r.error().text, c.wantErr) << what;
    EXPECT_EQ(ctx.GetEnv(), c.wantEnv) << what;
    EXPECT_EQ(ctx.ToolchainID, c.wantToolchain) << what;
  }
}

// An empty marker used for matching would be found at position 0 of any URL and turn the
// environment into "dev". That "staging" survives shows it was not used.
TEST(Environment, EmptyMarkerMatchesNothing) {
  Vars vars = {{"KVD_URL", "https://anything"}, {"TOOLCHAIN_ID", "t"}, {"NIMBRA_DEVOPS_ENV", "staging"}};
  Context ctx;
  // An empty override falls back to the compiled-in marker, which a plain host does not contain.
  vars["OVRA_MARKER_CONSOLE_DEV"] = "";
  ASSERT_TRUE(ValidateEnvironmentVariables(ctx, Reader(vars)));
  EXPECT_EQ(ctx.GetEnv(), "staging");
}

// A flag view over a command with the given text flags, each set to its value unless nullopt.
struct Flags {
  // The view is declared last and so destroyed first, before the command and the streams it was
  // built from.
  std::ostringstream out, err;
  sdk::cli::Command command;
  std::unique_ptr<sdk::cli::FlagView> view;

  // nullopt leaves an option declared but never set, which is a different input from setting it to
  // "".
  explicit Flags(const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
    command.name = "cmd";
    for (const auto& [name, _] : values) command.flags.push_back(sdk::cli::Flag::Text(name, "help"));
    command.flags.push_back(sdk::cli::Flag::Switch("forcedecision, D", "switch"));
    // A request to exit becomes an exception, so it shows up in the test instead of ending the
    // test process.
    view = std::make_unique<sdk::cli::FlagView>(
        command, "help page", sdk::cli::Io{&out, &err, [](int) { throw std::runtime_error("exit"); }});
    for (const auto& [name, value] : values) {
      if (value) {
        // Options are declared as "branch, B" but set by their long name; cutting at the comma
        // gives "branch", and a name without a comma is used whole.
        EXPECT_TRUE(view->Set(name.substr(0, name.find(',')), *value));
      }
    }
  }
};

// An option never set and one set to "" both count as missing, while a single blank passes because
// nothing is trimmed. The row that lists status before branch shows that the caller's order, not
// the command's, decides which name is reported.
TEST(Environment, ValidateArgs) {
  struct Case {
    std::vector<std::pair<std::string, std::optional<std::string>>> flags;
    std::vector<std::string> names;
    std::string want;
  } cases[] = {
      {{{"branch, B", "main"}, {"status, S", "pass"}}, {"branch", "status"}, ""},
      {{{"branch, B", std::nullopt}, {"status, S", "pass"}}, {"branch", "status"}, "ovra: branch flag not specified"},
      {{{"branch, B", ""}, {"status, S", ""}}, {"status", "branch"}, "ovra: status flag not specified"},
      {{{"branch, B", "main"}, {"status, S", ""}}, {"branch", "status"}, "ovra: status flag not specified"},
      {{{"branch, B", " "}}, {"branch"}, ""},
      {{{"branch, B", "main"}}, {}, ""},
  };
  for (const auto& c : cases) {
    Flags f(c.flags);
    auto r = ValidateArgs(c.names, *f.view);
    EXPECT_EQ(r ? "" : r.error().text, c.want) << ::testing::PrintToString(c.names);
  }
}

// An explicit joburl wins whatever the console URL holds; then each required variable is missing
// in turn, and the last rows build links. With ids p, s and j, stage execution x and task t the
// path ends in "/p/s/j/x/t"; without a task it stops at j even when the stage execution is set.
TEST(Environment, GetJobUrl) {
  const Vars pipeline = {
      {"KVD_URL", "https://kvd"}, {"PIPELINE_ID", "p"}, {"PIPELINE_STAGE_ID", "s"}, {"KVD_JOB_ID", "j"}};
  // Overwrites as well as adds, so a row can make a variable defined but empty, where without()
  // makes it undefined.
  auto with = [&](Vars extra) {
    Vars v = pipeline;
    for (auto& [k, val] : extra) v[k] = val;
    return v;
  };
  auto without = [&](const std::string& name) {
    Vars v = pipeline;
    v.erase(name);
    return v;
  };
  struct Case {
    std::string joburl;
    Vars vars;
    std::string console;
    std::string want;
  } cases[] = {
      {"https://given/job", {}, "https://console.x", "https://given/job"},
      {"https://given/job", pipeline, "::bad", "https://given/job"},
      {"", {}, "https://console.x", ""},
      {"", without("KVD_URL"), "https://console.x", ""},
      {"", without("PIPELINE_ID"), "https://console.x", ""},
      {"", without("PIPELINE_STAGE_ID"), "https://console.x", ""},
      {"", without("KVD_JOB_ID"), "https://console.x", ""},
      {"", with({{"KVD_JOB_ID", ""}}), "https://console.x", ""},
      {"", pipeline, "https://console.x:8443/some/path?q=1#f",
       "https://console.x:8443/devops/pipelines/p/s/j?env_id=E"},
      {"", with({{"TASK_ID", "t"}, {"PIPELINE_STAGE_EXECUTION_ID", "x"}}), "http://c",
       "http://c/devops/pipelines/p/s/j/x/t?env_id=E"},
      {"", with({{"TASK_ID", "t"}}), "http://c", "http://c/devops/pipelines/p/s/j//t?env_id=E"},
      {"", with({{"TASK_ID", ""}, {"PIPELINE_STAGE_EXECUTION_ID", "x"}}), "http://c",
       "http://c/devops/pipelines/p/s/j?env_id=E"},
      // Identifiers are inserted as they are.
      {"", with({{"PIPELINE_ID", "a b/?"}}), "http://c", "http://c/devops/pipelines/a b/?/s/j?env_id=E"},
      {"", pipeline, "", ":///devops/pipelines/p/s/j?env_id=E"},
      {"", pipeline, ":bad", ""},
  };
  for (const auto& c : cases) {
    // The rows that expect a built link set joburl to an empty text, which must act like no
    // option; an option never set is covered by the trace test below.
    Flags f({{"joburl, J", c.joburl}});
    Context ctx;
    ctx.ControlCenterURL = c.console;
    ctx.EnvID = "E";
    EXPECT_EQ(GetJobUrl(*f.view, ctx, Reader(c.vars)), c.want) << c.console << " " << ::testing::PrintToString(c.vars);
  }
}

// Records trace lines so the one trace line of an unparsable console URL can be checked.
class Recorder final : public sdk::trace::Printer {
 public:
  std::vector<std::string> lines;
  void Print(const std::vector<base::Arg>&) override {}
  void Printf(std::string_view, const std::vector<base::Arg>&) override {}
  // Joins the values with one blank between them. Println is the one call recorded, since
  // GetJobUrl reports the failure through it.
  void Println(const std::vector<base::Arg>& values) override {
    std::string line;
    for (const auto& v : values) line += (line.empty() ? "" : " ") + base::Format("%v", v);
    lines.push_back(line);
  }
  bool Enabled() const override { return true; }
  void BeginEntry() override {}
  void WritePiece(std::string_view) override {}
  void EndEntry() override {}
};

TEST(Environment, GetJobUrlTracesAnUnparsableConsoleURL) {
  auto recorder = std::make_shared<Recorder>();
  // Logger() gives access to the shared printer itself, so the old one is kept here to be put
  // back.
  auto saved = sdk::trace::Logger();
  sdk::trace::Logger() = recorder;
  Flags f({{"joburl, J", std::nullopt}});
  Context ctx;
  // The blank in the host is what makes this URL unparsable.
  ctx.ControlCenterURL = "http://bad host/";
  EXPECT_EQ(
      GetJobUrl(*f.view, ctx,
                Reader({{"KVD_URL", "k"}, {"PIPELINE_ID", "p"}, {"PIPELINE_STAGE_ID", "s"}, {"KVD_JOB_ID", "j"}})),
      "");
  // Restored before the assertions, because a failing ASSERT returns at once and would leave the
  // recorder in place for later tests.
  sdk::trace::Logger() = saved;
  ASSERT_EQ(recorder->lines.size(), 1u);
  // The label ends with a blank and Println adds another, hence two before "parse". Just the start
  // is compared, so the parser's further wording may change.
  EXPECT_TRUE(recorder->lines[0].starts_with("Failed to parse control center url to build the joburl:  parse "))
      << recorder->lines[0];
}

}  // namespace
}  // namespace ovra
