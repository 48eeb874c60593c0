#include "base/glob.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace base {
namespace {

using Paths = std::vector<std::string>;

TEST(GlobMatchTest, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // Several rows pin down how stars search. With "*x" against "xxx", the first x fits but leaves
  // text over, so the last chunk must keep moving until it ends the name. In "a*b?c*x" the middle
  // chunk first fits at "bxc", and the final x must then close the name.
  const Case kCases[] = {
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"*", "abc", true},
      {"*", "", true},
      {"*", ".hidden", true},
      {"*c", "abc", true},
      {"a*", "a", true},
      {"a*", "ab/c", false},
      {"a*/b", "abc/b", true},
      {"a*/b", "a/c/b", false},
      {"a*b*c*d*e*/f", "axbxcxdxe/f", true},
      {"a*b*c*d*e*/f", "axbxcxdxexxx/f", true},
      {"a*b*c*d*e*/f", "axbxcxdxe/xxx/f", false},
      {"a*b*c*d*e*/f", "axbxcxdxexxx/fff", false},
      {"a*b?c*x", "abxbbxdbxebxczzx", true},
      {"a*b?c*x", "abxbbxdbxebxczzy", false},
      {"*.xml", "report.xml.bak", false},
      {"*.xml", "a.b.xml", true},
      {"ab[c]", "abc", true},
      {"ab[b-d]", "abc", true},
      {"ab[e-g]", "abc", false},
      {"ab[^c]", "abc", false},
      {"ab[^b-d]", "abc", false},
      {"ab[^e-g]", "abc", true},
      {"[z-a]", "m", false},  // an inverted range is empty, not an error
      {"a\\*b", "a*b", true},
      {"a\\*b", "ab", false},
      {"a\\[b", "a[b", true},
      {"a]b", "a]b", true},  // ']' outside a class is an ordinary character
      {"a?b",
       "a\xE2\x98\xBA"
       "b",
       true},  // '?' is one character, not one byte
      {"a???b",
       "a\xE2\x98\xBA"
       "b",
       false},
      {"a[^a]b",
       "a\xE2\x98\xBA"
       "b",
       true},
      {"[a-\xCE\xB6]*", "\xCE\xB1", true},
      {"*[a-\xCE\xB6]", "A", false},
      {"a?b", "a/b", false},
      {"a*b", "a/b", false},
      {"[\\]a]", "]", true},
      {"[\\-]", "-", true},
      {"[x\\-]", "x", true},
      {"[x\\-]", "-", true},
      {"[x\\-]", "z", false},
      {"[\\-x]", "x", true},
      {"*x", "xxx", true},
      {"**x", "abx", true},
      {"*a*b*", "xaxbx", true},
  };
  for (const Case& c : kCases) {
    const auto result = Match(c.pattern, c.name);
    // Stops the test here on an error, since the next line dereferences the result; a wrong
    // verdict only records a failure and lets the remaining rows run.
    ASSERT_TRUE(result.has_value()) << c.pattern;
    EXPECT_EQ(*result, c.match) << "pattern " << c.pattern << " name " << c.name;
  }
}

TEST(GlobMatchTest, MalformedPatternsFailWhateverTheName) {
  // In "[a-b-c]" the second '-' stands where a new member must begin, and in "[]a]" the ']' comes
  // before any member; both are refused unless escaped.
  const char* kBad[] = {"[",       "[^",  "[^bc", "a[",   "[]",  "[]a]", "[-]",    "[x-]",
                        "[a-b-c]", "[\\", "\\",   "*x\\", "a[b", "x*[^", "[a\xFF]"};
  for (const char* pattern : kBad) {
    // Against "zzz", the pattern "a[" already differs at its first character, so the error appears
    // only because the whole pattern is validated before matching starts.
    for (const char* name : {"", "a", "x", "zzz"}) {
      const auto result = Match(pattern, name);
      ASSERT_FALSE(result.has_value()) << pattern << " / " << name;
      EXPECT_EQ(result.error().text, "syntax error in pattern");
    }
  }
}

}  // namespace
}  // namespace base
