/*
 * Tests how the color setting is chosen and combined with the terminal flag, what the color
 * functions wrap around text, and which escape sequences Decolorize strips. Tables drive the first
 * two; stripping is checked against a table and then against a regular expression on random
 * strings. InitColorSupport sets a switch that the color functions share, so their test sets it
 * before each pass and leaves it off.
 */
#include "sdk/terminal/color.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>

namespace sdk::terminal {
namespace {

TEST(ColorsEnabled, SettingDecidesBeforeTheTerminalTest) {
  struct Case {
    std::map<std::string, std::string, std::less<>> env;
    bool terminal;
    bool enabled;
  } cases[] = {
      {{{"NIMBRA_COLOR", "false"}, {"ZEPHLO_COLOR", "true"}}, true, false},  // first non-empty name wins
      {{{"NIMBRA_COLOR", ""}, {"ZEPHLO_COLOR", "true"}}, false, true},       // empty counts as unset
      {{{"ZEPHLO_COLOR", "false"}}, true, false},
      {{{"NIMBRA_COLOR", "true"}}, false, true},
      {{}, false, false},
      {{}, true, true},
      {{{"NIMBRA_COLOR", "TRUE"}}, false, false},  // comparisons are exact
      {{{"NIMBRA_COLOR", "False"}}, true, true},
      {{{"NIMBRA_COLOR", "1"}}, false, false},
      {{{"NIMBRA_COLOR", "0"}}, true, true},
  };
  for (const Case& c : cases) {
    // A missing name yields an empty string, so ColorSetting cannot tell an unset variable from
    // one set to "".
    EnvLookup lookup = [&](std::string_view name) {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    };
    std::string setting = ColorSetting(lookup);
    // Settings other than exact "true" or "false" leave the decision to the terminal flag: "1"
    // without a terminal gives false, "0" with one gives true.
    EXPECT_EQ(ColorsEnabled(setting, c.terminal), c.enabled) << "setting=" << setting << " terminal=" << c.terminal;
  }
}

TEST(ColorFunctions, WrapInBoldSequencesOnlyWhenEnabled) {
  struct Case {
    std::string (*f)(std::string_view);
    const char* code;
  } cases[] = {
      {HeaderColor, "39"},  {CommandColor, "33"}, {FailureColor, "31"},
      {SuccessColor, "32"}, {PromptColor, "36"},  {TableContentHeaderColor, "36"},
      {WarningColor, "35"},
  };
  InitColorSupport(true);
  for (const Case& c : cases) {
    EXPECT_EQ(c.f("nimbra login"), std::string("\x1b[1;") + c.code + "mnimbra login\x1b[0m");
    // The percent sign would be mangled if the text were ever used as a format string.
    EXPECT_EQ(Decolorize(c.f("50% done")), "50% done");
  }
  InitColorSupport(false);
  for (const Case& c : cases) EXPECT_EQ(c.f("nimbra login"), "nimbra login");
}

TEST(Decolorize, RemovesColourAndEraseSequencesOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\x1b[1;33mword\x1b[0m", "word"},
      {"a\x1b[2Kb", "ab"},
      {"\x1b[m\x1b[K\x1b[|", ""},
      {"\x1b[100m", "\x1b[100m"},  // three digits: no match
      {"\x1b[1;100m", "\x1b[1;100m"},
      {"\x1b[1;m", "\x1b[1;m"},
      {"\x1b[12;34Kx", "x"},
      {"\x1b\x1b[1mz", "\x1bz"},
      {"\x1b[1", "\x1b[1"},  // cut short at the end
      {"\x1b", "\x1b"},
      {"plain % text", "plain % text"},
  };
  // PrintToString makes the escape bytes visible in a failure message.
  for (const Case& c : cases) EXPECT_EQ(Decolorize(c.in), c.out) << testing::PrintToString(c.in);
}

// The stripping rule as the regular expression it is defined by; Decolorize must agree with it on
// arbitrary mixtures of the characters that matter.
TEST(Decolorize, AgreesWithTheDefiningPattern) {
  // Inside the brackets "|" is a literal character, so ESC "[|" matches too.
  const std::regex pattern("\\x1B\\[([0-9]{1,2}(;[0-9]{1,2})?)?[m|K]");
  // ESC and "[" are repeated so that random strings start sequences more often.
  const std::string alphabet = "\x1b\x1b[[[1234;;mK|x";
  // The fixed seed makes a failure repeat on the next run.
  std::mt19937 rng(12345);
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 13, so empty strings are covered.
    std::string s(rng() % 14, ' ');
    for (char& ch : s) ch = alphabet[rng() % alphabet.size()];
    ASSERT_EQ(Decolorize(s), std::regex_replace(s, pattern, "")) << testing::PrintToString(s);
  }
}

}  // namespace
}  // namespace sdk::terminal
