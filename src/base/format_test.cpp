/*
 * Compares complete outputs of Format and Quote with literal texts, covering ordinary verbs,
 * padding and the markers for missing, unsuitable and surplus arguments.
 */
#include "base/format.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Format, Verbs) {
  json::Value body = json::Value::parse(R"({"status":"bad","code":500})");
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {Format("ovra: %s flag not specified", "branch"), "ovra: branch flag not specified"},
      {Format("%d%%", 42), "42%"},
      {Format("%v", body), "map[code:500 status:bad]"},
      {Format("%v", 1e6), "1e+06"},
      {Format("%q", "a\"b\n"), R"("a\"b\n")"},
      {Format("%T %T %T", "x", 1, body), "string int map[string]interface {}"},
      {Format("%-5s|%5s", "ab", "cd"), "ab   |   cd"},
      {Format("%s and %s", "one"), "one and %!s(MISSING)"},
      {Format("%d", "x"), "%!d(string=x)"},
      {Format("x", 1, "y"), "x%!(EXTRA int=1, string=y)"},
      {Format("No help topic for '%v'", "zzz"), "No help topic for 'zzz'"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The three-byte character passes through whole, 0x01 is escaped as a control byte, and 0xFF fits
// no UTF-8 lead pattern, so it is escaped as a stray byte.
TEST(Format, QuoteKeepsUtf8AndEscapesStrayBytes) { EXPECT_EQ(Quote("漢\x01\xff"), "\"漢\\x01\\xff\""); }

}  // namespace
}  // namespace base
