#include "base/strings.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Strings, AsciiCaseLeavesEveryOtherByte) {
  EXPECT_EQ(AsciiLower("PASS Fail 09_@[`{"), "pass fail 09_@[`{");
  // UTF-8 letters and stray high bytes are not touched, whatever the locale would say.
  EXPECT_EQ(AsciiLower("\xC3\x89T\xC3\x89 \xC9"), "\xC3\x89t\xC3\x89 \xC9");
  EXPECT_TRUE(AsciiEqualFold("Email", "eMAIL"));
  EXPECT_FALSE(AsciiEqualFold("email", "emai"));
  EXPECT_FALSE(AsciiEqualFold("\xC3\x89", "\xC3\xA9"));
  EXPECT_FALSE(AsciiEqualFold("@", "`"));  // one apart from 'A' - 1 and 'a' - 1
}

TEST(Strings, SplitKeepsEmptyPieces) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(Split("", '.'), V{""});
  EXPECT_EQ(Split("a", '.'), V{"a"});
  EXPECT_EQ(Split("a..b", '.'), (V{"a", "", "b"}));
  EXPECT_EQ(Split(".a.", '.'), (V{"", "a", ""}));
}

TEST(Strings, TrimSpaceIsUnicodeAware) {
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  yes \r", "yes"},
      {"\xC2\xA0yes\xC2\xA0", "yes"},        // U+00A0 no-break space
      {"\xE3\x80\x80no\xE2\x80\x83", "no"},  // U+3000, U+2003
      {"\xC2\x85"
       "a b\xE2\x80\xA8",
       "a b"},                                                     // U+0085, U+2028; inner blank kept
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // U+200B is not white space
      {" \xC2 ", "\xC2"},                                          // a broken sequence stops trimming
      {" \xA0", "\xA0"},                                           // a lone continuation byte too
      {"\xC3\xA9 ", "\xC3\xA9"},                                   // a letter before the blank stays whole
  };
  for (const auto& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace base

TEST(Strings, WholeNumbersAreDigitsOnlyWithinTheLimit) {
  struct Case {
    std::string_view text;
    uint64_t max;
    std::optional<uint64_t> want;
  };
  const Case kCases[] = {
      {"4", 16, 4},
      {"04", 16, 4},
      {"0004", 16, 4},  // leading zeros never change the verdict
      {"16", 16, 16},
      {"17", 16, std::nullopt},
      {"0", 16, 0},
      {"", 16, std::nullopt},
      {"+4", 16, std::nullopt},
      {"-1", 16, std::nullopt},
      {" 4", 16, std::nullopt},
      {"4 ", 16, std::nullopt},
      {"1e3", 5000, std::nullopt},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt},  // one past the largest value
      {"99999999999999999999999", UINT64_MAX, std::nullopt},
  };
  for (const Case& c : kCases) EXPECT_EQ(base::ParseWholeNumber(c.text, c.max), c.want) << c.text;
}

TEST(Strings, HexDigitValueTakesBothCasesAndNothingBeside) {
  struct Case {
    char c;
    std::optional<int> want;
  };
  const Case kCases[] = {
      {'0', 0},
      {'7', 7},
      {'9', 9},
      {'a', 10},
      {'c', 12},
      {'f', 15},
      {'A', 10},
      {'D', 13},
      {'F', 15},
      // The bytes just outside each range, and others that look like digits.
      {'/', std::nullopt},
      {':', std::nullopt},
      {'`', std::nullopt},
      {'g', std::nullopt},
      {'@', std::nullopt},
      {'G', std::nullopt},
      {'x', std::nullopt},
      {' ', std::nullopt},
      {'\0', std::nullopt},
      {'\xB9', std::nullopt},                        // a superscript digit in Latin-1
      {static_cast<char>('0' + 128), std::nullopt},  // '0' with the high bit set
  };
  for (const Case& c : kCases)
    EXPECT_EQ(base::HexDigitValue(c.c), c.want) << static_cast<int>(static_cast<unsigned char>(c.c));
}

TEST(Strings, TrimAsciiTakesOnlyTheGivenBlanks) {
  EXPECT_EQ(base::TrimAscii(" \t a b \r\n"), "a b");
  EXPECT_EQ(base::TrimAscii("  \t "), "");
  EXPECT_EQ(base::TrimAscii("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // U+00A0 is not ASCII
  EXPECT_EQ(base::TrimAscii("\t x \t", " "), "\t x \t");
}
