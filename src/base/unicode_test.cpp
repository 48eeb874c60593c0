#include "base/unicode.h"

#include <gtest/gtest.h>

namespace base::unicode {
namespace {

TEST(UnicodeTest, WidthsByClassWithAndWithoutEastAsianMode) {
  struct Case {
    char32_t cp;
    int narrow, east_asian;
  };
  const Case kCases[] = {
      {U'a', 1, 1},   {0x07, 0, 0},    {0x7F, 0, 0},     {0x0301, 0, 0},    // controls, combining
      {0x0300, 0, 0},                                                       // combining and ambiguous
      {0x200B, 0, 0},                                                       // zero width space
      {0x00E7, 1, 1}, {0x00B1, 1, 2},  {0x2460, 1, 2},   {0x0416, 1, 2},    // ±, ①, Ж ambiguous
      {0x65E5, 2, 2}, {0xFF21, 2, 2},  {0x1F600, 2, 2},                     // 日, Ａ, emoji
      {0x0378, 0, 0}, {0xE0000, 0, 0}, {0x10FFFF, 0, 0}, {0x110000, 0, 0},  // unassigned, beyond
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Width(c.cp, false), c.narrow) << std::hex << static_cast<uint32_t>(c.cp);
    EXPECT_EQ(Width(c.cp, true), c.east_asian) << std::hex << static_cast<uint32_t>(c.cp);
  }
}

TEST(UnicodeTest, TextWidthCountsInvalidBytesAsOneColumn) {
  EXPECT_EQ(TextWidth("", false), 0u);
  EXPECT_EQ(TextWidth("ab\xE6\x97\xA5", false), 4u);
  EXPECT_EQ(TextWidth("\xC2\xB1\xE2\x91\xA0", false), 2u);
  EXPECT_EQ(TextWidth("\xC2\xB1\xE2\x91\xA0", true), 4u);
  EXPECT_EQ(TextWidth("a\xFF\xC3", false), 3u);
  EXPECT_EQ(TextWidth("\xED\xA0\x80", false), 3u);  // an encoded surrogate: three invalid bytes
}

TEST(UnicodeTest, SimpleCaseMappings) {
  EXPECT_EQ(ToLower(U'A'), U'a');
  EXPECT_EQ(ToLower(U'a'), U'a');
  EXPECT_EQ(ToUpper(0x00E9), char32_t{0x00C9});
  EXPECT_EQ(ToLower(0x0130), char32_t{0x0069});  // İ lower-cases to i in the simple mapping
  EXPECT_EQ(ToUpper(0x00DF), char32_t{0x1E9E});  // ß: the capital sharp s, not "SS"
  EXPECT_EQ(ToLower(0x10400), char32_t{0x10428});
  EXPECT_EQ(ToUpper(0x110000), char32_t{0x110000});
}

}  // namespace
}  // namespace base::unicode
