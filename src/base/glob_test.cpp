#include "base/glob.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace base {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

TEST(GlobMatchTest, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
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
    ASSERT_TRUE(result.has_value()) << c.pattern;
    EXPECT_EQ(*result, c.match) << "pattern " << c.pattern << " name " << c.name;
  }
}

TEST(GlobMatchTest, MalformedPatternsFailWhateverTheName) {
  const char* kBad[] = {"[",       "[^",  "[^bc", "a[",   "[]",  "[]a]", "[-]",    "[x-]",
                        "[a-b-c]", "[\\", "\\",   "*x\\", "a[b", "x*[^", "[a\xFF]"};
  for (const char* pattern : kBad) {
    for (const char* name : {"", "a", "x", "zzz"}) {
      const auto result = Match(pattern, name);
      ASSERT_FALSE(result.has_value()) << pattern << " / " << name;
      EXPECT_EQ(result.error().text, "syntax error in pattern");
    }
  }
}

// A small tree with dot files, a directory whose name matches like a file, a symbolic-link
// loop and a link to itself.
class GlobTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "glob_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    for (const char* file : {"a.xml", "b.json", "c.txt", ".hidden.xml", "Z.xml", "[lit].xml", "\xC3\xA9.xml",
                             "dir.xml/inner.xml", "sub/x.xml", "sub/y.xml", "sub2/x.xml"}) {
      fs::create_directories((fs::path(root_) / file).parent_path());
      std::ofstream(fs::path(root_) / file) << "x";
    }
    fs::create_directory_symlink(".", fs::path(root_) / "loop");
    fs::create_symlink("self", fs::path(root_) / "self");
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(fs::path(root_) / "sub", fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }

  Paths Expand(const std::string& pattern) {
    auto result = Glob(pattern);
    EXPECT_TRUE(result.has_value()) << pattern << ": " << result.error().text;
    return result.value_or(Paths{});
  }
  Paths Under(const Paths& names) {
    Paths out;
    for (const std::string& n : names) out.push_back(root_ + "/" + n);
    return out;
  }

  std::string root_;
};

TEST_F(GlobTreeTest, ExpandsInByteOrderWithDotFilesAndDirectories) {
  const std::string r = root_ + "/";
  EXPECT_EQ(Expand(r + "*.xml"), Under({".hidden.xml", "Z.xml", "[lit].xml", "a.xml", "dir.xml", "\xC3\xA9.xml"}));
  EXPECT_EQ(Expand(r + "*"), Under({".hidden.xml", "Z.xml", "[lit].xml", "a.xml", "b.json", "c.txt", "dir.xml", "loop",
                                    "self", "sub", "sub2", "\xC3\xA9.xml"}));
  EXPECT_EQ(Expand(r + "?.xml"), Under({"Z.xml", "a.xml", "\xC3\xA9.xml"}));
  EXPECT_EQ(Expand(r + "[a-c].*"), Under({"a.xml", "b.json", "c.txt"}));
  EXPECT_EQ(Expand(r + "[^a-z].xml"), Under({"Z.xml", "\xC3\xA9.xml"}));
  EXPECT_EQ(Expand(r + "\\[lit\\].xml"), Under({"[lit].xml"}));
  EXPECT_EQ(Expand(r + "*/x.xml"), Under({"sub/x.xml", "sub2/x.xml"}));
  EXPECT_EQ(Expand(r + "s*/*"), Under({"sub/x.xml", "sub/y.xml", "sub2/x.xml"}));
  EXPECT_EQ(Expand(r + "*/"), Under({"dir.xml/", "loop/", "sub/", "sub2/"}));
  EXPECT_EQ(Expand(r + "*.none"), Paths{});
}

TEST_F(GlobTreeTest, PatternsWithoutMetaCharactersNameOnePath) {
  EXPECT_EQ(Expand(root_ + "/a.xml"), Paths{root_ + "/a.xml"});
  EXPECT_EQ(Expand(root_ + "//sub/../a.xml"), Paths{root_ + "//sub/../a.xml"});  // kept as written
  EXPECT_EQ(Expand(root_ + "/sub"), Paths{root_ + "/sub"});
  EXPECT_EQ(Expand(root_ + "/self"), Paths{root_ + "/self"});  // the link exists even if it leads nowhere
  EXPECT_EQ(Expand(root_ + "/missing.xml"), Paths{});
  EXPECT_EQ(Expand(""), Paths{});
}

TEST_F(GlobTreeTest, SymbolicLinkLoopsEndWithThePattern) {
  EXPECT_EQ(Expand(root_ + "/*/*/a.xml"), Under({"loop/loop/a.xml"}));
  EXPECT_EQ(Expand(root_ + "/loop/loop/loop/s*/y.xml"), Under({"loop/loop/loop/sub/y.xml"}));
  EXPECT_EQ(Expand(root_ + "/self/*"), Paths{});
}

TEST_F(GlobTreeTest, RelativePatternsStayRelative) {
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  const Paths plain = Expand("sub/*.xml");
  const Paths dotted = Expand("./s*/y.xml");
  const Paths top = Expand("[ab].*");
  fs::current_path(before);
  EXPECT_EQ(plain, (Paths{"sub/x.xml", "sub/y.xml"}));
  EXPECT_EQ(dotted, (Paths{"./sub/y.xml"}));
  EXPECT_EQ(top, (Paths{"a.xml", "b.json"}));
}

TEST_F(GlobTreeTest, UnreadableDirectoriesAreSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  fs::permissions(fs::path(root_) / "sub", fs::perms::none);
  EXPECT_EQ(Expand(root_ + "/*/x.xml"), Under({"sub2/x.xml"}));
  EXPECT_EQ(Expand(root_ + "/sub/*"), Paths{});
}

TEST_F(GlobTreeTest, MalformedPatternIsAnErrorEvenWithoutMatches) {
  for (const std::string& pattern :
       {root_ + "/[a-", root_ + "/*.[", root_ + "/nowhere/[]/*", root_ + "/x\\", std::string("/no/such/dir/*[")}) {
    const auto result = Glob(pattern);
    ASSERT_FALSE(result.has_value()) << pattern;
    EXPECT_EQ(result.error().text, "syntax error in pattern");
  }
}

}  // namespace
}  // namespace base
