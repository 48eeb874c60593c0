#include "plugin/ovra/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "plugin/ovra/retry.h"
#include "plugin/ovra/sonarqube.h"

namespace ovra::settings {
namespace {

using Vars = std::map<std::string, std::string>;

EnvReader Reader(const Vars& vars) {
  // The map is captured by copy because callers pass temporaries, which may be gone by the time
  // the reader is called. A name missing from it reads as undefined, not as empty.
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Variables a case leaves out, the retry and SonarQube ones among them, take their defaults, so an
// error can come only from the values shown.
TEST(Settings, BoundedValuesAreTakenOrRefusedAlike) {
  struct Case {
    Vars vars;
    std::string wantError;  // "" when every setting is usable
  };
  const Case kCases[] = {
      {{}, ""},
      {{{kUploadConcurrency, ""}, {kMaxResultFileBytes, ""}, {kConfigLockWait, ""}}, ""},  // empty: the defaults
      {{{kUploadConcurrency, "16"}, {kMaxResultFileBytes, "1"}, {kConfigLockWait, "0"}}, ""},
      {{{kUploadConcurrency, "0004"}, {kConfigLockWait, "03600"}}, ""},  // leading zeros never matter
      {{{kUploadConcurrency, "17"}}, "OVRA_UPLOAD_CONCURRENCY must be a whole number from 1 to 16, got \"17\""},
      {{{kUploadConcurrency, "0"}}, "OVRA_UPLOAD_CONCURRENCY must be a whole number from 1 to 16, got \"0\""},
      {{{kUploadConcurrency, " 4"}}, "OVRA_UPLOAD_CONCURRENCY must be a whole number from 1 to 16, got \" 4\""},
      {{{kMaxResultFileBytes, "0"}}, "OVRA_MAX_RESULT_FILE_BYTES must be a whole number of bytes from 1 up, got \"0\""},
      {{{kMaxResultFileBytes, "1k"}},
       "OVRA_MAX_RESULT_FILE_BYTES must be a whole number of bytes from 1 up, got \"1k\""},
      {{{kConfigLockWait, "5000"}},
       "OVRA_CONFIG_LOCK_WAIT must be a whole number of seconds from 0 to 3600, got \"5000\""},
      {{{kConfigLockWait, "abc"}},
       "OVRA_CONFIG_LOCK_WAIT must be a whole number of seconds from 0 to 3600, got \"abc\""},
      {{{kConfigLockWait, "-1"}}, "OVRA_CONFIG_LOCK_WAIT must be a whole number of seconds from 0 to 3600, got \"-1\""},
  };
  for (const Case& c : kCases) {
    auto r = CheckAll(Reader(c.vars));
    // A success is turned into "", so one comparison covers both outcomes and a refusal must match
    // word for word.
    EXPECT_EQ(r ? "" : r.error().text, c.wantError) << ::testing::PrintToString(c.vars);
  }
}

TEST(Settings, DryRunIsOnOffOrRefused) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "off"}, {"", "off"}, {"false", "off"},   {"FALSE", "off"},  {"0", "off"},      {"true", "on"},
      {"True", "on"},        {"1", "on"}, {"yes", "refused"}, {"01", "refused"}, {" 1", "refused"}, {"off", "refused"},
  };
  for (const auto& [value, want] : cases) {
    Vars vars;
    if (value) vars[kDryRun] = *value;
    auto r = DryRun(Reader(vars));
    EXPECT_EQ(r ? (*r ? "on" : "off") : "refused", want) << value.value_or("(unset)");
    if (!r) {
      EXPECT_EQ(r.error().text, "OVRA_DRY_RUN must be true, false, 1 or 0, got \"" + *value + "\"");
      EXPECT_FALSE(CheckAll(Reader(vars)));
    }
  }
}

// Every whole-number setting reads its digits by one rule: leading zeros at any length, and the
// bounds alone decide.
TEST(Settings, LeadingZerosAtAnyLengthForEverySetting) {
  const std::string zeros(40, '0');
  for (const char* name : {kUploadConcurrency, kMaxResultFileBytes, kConfigLockWait, kRetriesVariable,
                           kRetryBudgetVariable, kSonarqubeWaitVariable}) {
    for (const std::string& value : {std::string("00001"), std::string("0000000001"), zeros + "1"}) {
      auto r = CheckAll(Reader({{name, value}}));
      EXPECT_TRUE(r) << name << "=" << value << ": " << r.error().text;
    }
    // Past the bounds stays refused, however the digits are written.
    auto over = CheckAll(Reader({{name, zeros + "99999999999999999999"}}));
    EXPECT_FALSE(over) << name;
  }
  EXPECT_EQ(ReadRetrySettings(Reader({{kRetriesVariable, zeros + "3"}}))->retries, 3);
  EXPECT_EQ(*SonarqubeWait(Reader({{kSonarqubeWaitVariable, "00007"}})), std::chrono::seconds(7));
}

TEST(Settings, ValuesAndDefaults) {
  // Comparing the Result itself with a number also requires success, as an error equals no value.
  EXPECT_EQ(UploadConcurrency(Reader({})), 1);
  EXPECT_EQ(UploadConcurrency(Reader({{kUploadConcurrency, "0008"}})), 8);
  // 2 GiB, 2 × 1024³ bytes: this pins the compiled-in default.
  EXPECT_EQ(MaxResultFileBytes(Reader({})), uint64_t{2147483648});
  // The largest 64-bit value must pass unchanged.
  EXPECT_EQ(MaxResultFileBytes(Reader({{kMaxResultFileBytes, "18446744073709551615"}})), UINT64_MAX);
  EXPECT_EQ(ConfigLockWait(Reader({})), std::chrono::seconds(10));
  EXPECT_EQ(ConfigLockWait(Reader({{kConfigLockWait, "3"}})), std::chrono::seconds(3));
}

TEST(Settings, FailOnErrorIsTrueOrOneInAnyCase) {
  // The rows with a blank or a line break show that the value is not trimmed, and "01" that it is
  // compared as text, not as a number.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {"", false},      {"true", true}, {"TRUE", true},   {"tRuE", true},    {"1", true},
      {"0", false},          {"false", false}, {"yes", false}, {" true", false}, {"true\n", false}, {"01", false},
  };
  for (const auto& [value, want] : cases) {
    Vars vars;
    // The key is added only when there is a value, which keeps undefined and empty as separate
    // cases.
    if (value) vars[kFailOnError] = *value;
    EXPECT_EQ(FailOnError(Reader(vars)), want) << value.value_or("(unset)");
  }
}

// The README's settings tables are where a pipeline engineer looks: they name every variable
// read, and nothing else.
TEST(Settings, TheReadmeListsExactlyTheseVariables) {
  // The source directory is a string macro joined to the file name at compile time, so the test
  // does not depend on where it is run.
  std::ifstream in(OVRA_SOURCE_DIR "/README.md");
  ASSERT_TRUE(in) << "README.md not found";
  std::set<std::string> listed;
  // Matches only a table row whose first cell is a variable name in backticks; a name mentioned in
  // running text does not count as listed.
  const std::regex row(R"(^\| `(OVRA_[A-Z0-9_]+)` \|)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row)) listed.insert(m[1]);
  }
  std::set<std::string> read;
  for (std::string_view name : Names()) read.insert(std::string(name));
  // As both sides are sets, order does not matter, and a name missing from either one fails the
  // test.
  EXPECT_EQ(listed, read);
}

}  // namespace
}  // namespace ovra::settings
