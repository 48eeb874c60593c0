#include "sdk/terminal/console_ansi.h"

#include <gtest/gtest.h>

namespace sdk::terminal {
namespace {

constexpr uint16_t kGrey = kConsoleRed | kConsoleGreen | kConsoleBlue;
constexpr uint16_t kOnBlue = kGrey | kConsoleBlue << 4;  // grey on blue, as a console may start

ConsoleStep Text(std::string text) { return {false, 0, std::move(text)}; }
ConsoleStep Attributes(uint16_t a) { return {true, a, {}}; }

std::vector<ConsoleStep> Translate(std::vector<std::string_view> pieces, uint16_t defaults = kGrey) {
  AnsiTranslator translator(defaults);
  std::vector<ConsoleStep> all;
  for (std::string_view piece : pieces) {
    for (ConsoleStep& s : translator.Feed(piece)) all.push_back(std::move(s));
  }
  for (ConsoleStep& s : translator.Finish()) all.push_back(std::move(s));
  return all;
}

TEST(AnsiTranslatorTest, TheUisColoursBecomeAttributesAroundTheirText) {
  // FailureColor, SuccessColor and HeaderColor with colours on.
  const std::string line = "x \x1b[1;31mFAILED\x1b[0m \x1b[1;32mOK\x1b[0m \x1b[1;39mh\x1b[0m\n";
  const std::vector<ConsoleStep> want = {
      Text("x "), Attributes(kConsoleRed | kConsoleBright),   Text("FAILED"), Attributes(kGrey),
      Text(" "),  Attributes(kConsoleGreen | kConsoleBright), Text("OK"),     Attributes(kGrey),
      Text(" "),  Attributes(kGrey | kConsoleBright),         Text("h"),      Attributes(kGrey),
      Text("\n"),
  };
  EXPECT_EQ(Translate({line}), want);
}

TEST(AnsiTranslatorTest, KeepsTheConsolesOwnBackgroundAndDefaults) {
  const std::vector<ConsoleStep> want = {
      Attributes((kOnBlue & ~kGrey) | kConsoleRed | kConsoleGreen | kConsoleBright),
      Text("warn"),
      Attributes(kOnBlue),
      Attributes(kOnBlue | kConsoleBright),
      Text("b"),
      Attributes(kOnBlue),
      Text("."),
  };
  EXPECT_EQ(Translate({"\x1b[1;33mwarn\x1b[0m\x1b[1;39mb\x1b[22m."}, kOnBlue), want);
}

TEST(AnsiTranslatorTest, NoEscapeByteReachesTheConsole) {
  // Erase sequences and unknown parameters change nothing; a lone ESC and one before a
  // three-digit number are dropped, the rest of the text kept.
  EXPECT_EQ(Translate({"a\x1b[2Kb\x1b[5mc\x1b[|d"}), std::vector<ConsoleStep>{Text("abcd")});
  EXPECT_EQ(Translate({"a\x1b"
                       "b\x1b[100mc\x1b[;1m"}),
            std::vector<ConsoleStep>{Text("ab[100mc[;1m")});
  EXPECT_EQ(Translate({"end\x1b[1"}), (std::vector<ConsoleStep>{Text("end"), Text("[1")}));
}

TEST(AnsiTranslatorTest, SequencesAndCharactersSplitAcrossWritesAreJoined) {
  const std::vector<ConsoleStep> want = {Text("a"), Attributes(kConsoleGreen | kConsoleBright), Text("\xE6\x97\xA5"),
                                         Attributes(kGrey)};
  EXPECT_EQ(Translate({"a\x1b", "[1;", "32m\xE6", "\x97", "\xA5\x1b[0", "m"}), want);
  // A character still cut off at the end is written as it is.
  EXPECT_EQ(Translate({"z\xE6\x97"}), (std::vector<ConsoleStep>{Text("z"), Text("\xE6\x97")}));
}

}  // namespace
}  // namespace sdk::terminal
