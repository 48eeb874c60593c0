// Wildcard expansion over a real tree on POSIX systems: symbolic links, permission bits and
// backslash escapes (glob_windows_test.cpp is the Windows counterpart).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/glob.h"
#include "support/files.h"

namespace base {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// A small tree with dot files, a directory whose name matches like a file, a symbolic-link
// loop and a link to itself.
class GlobTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"a.xml", "b.json", "c.txt", ".hidden.xml", "Z.xml", "[lit].xml", "\xC3\xA9.xml",
                             "dir.xml/inner.xml", "sub/x.xml", "sub/y.xml", "sub2/x.xml"}) {
      // An ofstream creates no directories, so parents come first; this also makes dir.xml a
      // directory.
      fs::create_directories((fs::path(root_) / file).parent_path());
      std::ofstream(fs::path(root_) / file) << "x";
    }
    // The target is relative to the link's own directory, so loop leads back to the root and
    // loop/loop/a.xml is a.xml.
    fs::create_directory_symlink(".", fs::path(root_) / "loop");
    fs::create_symlink("self", fs::path(root_) / "self");
  }

  // A failed expansion is reported with its error text and yields an empty list, so the test goes
  // on.
  Paths Expand(const std::string& pattern) {
    auto result = Glob(pattern);
    EXPECT_TRUE(result.has_value()) << pattern << ": " << result.error().text;
    return result.value_or(Paths{});
  }
  // Keeps the order given, so expected names must be listed in the order Glob returns them.
  Paths Under(const Paths& names) {
    Paths out;
    for (const std::string& n : names) out.push_back(root_ + "/" + n);
    return out;
  }

  support::TempDir tmp_;  // gives back the permissions a test takes away before removing the tree
  // Must stay below tmp_: members are initialized in declaration order and this one reads it.
  std::string root_ = tmp_.str();
};

TEST_F(GlobTreeTest, ExpandsInByteOrderWithDotFilesAndDirectories) {
  const std::string r = root_ + "/";
  // Sorted by first byte: '.' is 0x2E, 'Z' 0x5A, '[' 0x5B, 'a' 0x61, and the accented name starts
  // with 0xC3.
  EXPECT_EQ(Expand(r + "*.xml"), Under({".hidden.xml", "Z.xml", "[lit].xml", "a.xml", "dir.xml", "\xC3\xA9.xml"}));
  EXPECT_EQ(Expand(r + "*"), Under({".hidden.xml", "Z.xml", "[lit].xml", "a.xml", "b.json", "c.txt", "dir.xml", "loop",
                                    "self", "sub", "sub2", "\xC3\xA9.xml"}));
  // A question mark takes one character, not one byte: the two bytes C3 A9 match it.
  EXPECT_EQ(Expand(r + "?.xml"), Under({"Z.xml", "a.xml", "\xC3\xA9.xml"}));
  EXPECT_EQ(Expand(r + "[a-c].*"), Under({"a.xml", "b.json", "c.txt"}));
  EXPECT_EQ(Expand(r + "[^a-z].xml"), Under({"Z.xml", "\xC3\xA9.xml"}));
  // Without the escapes, [lit] would be a class matching a single l, i or t.
  EXPECT_EQ(Expand(r + "\\[lit\\].xml"), Under({"[lit].xml"}));
  EXPECT_EQ(Expand(r + "*/x.xml"), Under({"sub/x.xml", "sub2/x.xml"}));
  EXPECT_EQ(Expand(r + "s*/*"), Under({"sub/x.xml", "sub/y.xml", "sub2/x.xml"}));
  // A trailing slash keeps only what leads to a directory: loop does, self does not.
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
  // Each star takes one level, so the loop is entered no deeper than the pattern goes.
  EXPECT_EQ(Expand(root_ + "/*/*/a.xml"), Under({"loop/loop/a.xml"}));
  EXPECT_EQ(Expand(root_ + "/loop/loop/loop/s*/y.xml"), Under({"loop/loop/loop/sub/y.xml"}));
  EXPECT_EQ(Expand(root_ + "/self/*"), Paths{});
}

TEST_F(GlobTreeTest, RelativePatternsStayRelative) {
  // The working directory belongs to the whole process, so it is put back before anything is
  // compared.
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
  // The root still lists sub, but nothing inside it can be reached; that gives no match rather
  // than an error.
  fs::permissions(fs::path(root_) / "sub", fs::perms::none);
  EXPECT_EQ(Expand(root_ + "/*/x.xml"), Under({"sub2/x.xml"}));
  EXPECT_EQ(Expand(root_ + "/sub/*"), Paths{});
}

TEST_F(GlobTreeTest, MalformedPatternIsAnErrorEvenWithoutMatches) {
  // The tree has no entry called nowhere, so its bad class must be found without any name to
  // match.
  for (const std::string& pattern :
       {root_ + "/[a-", root_ + "/*.[", root_ + "/nowhere/[]/*", root_ + "/x\\", std::string("/no/such/dir/*[")}) {
    const auto result = Glob(pattern);
    ASSERT_FALSE(result.has_value()) << pattern;
    EXPECT_EQ(result.error().text, "syntax error in pattern");
  }
}

}  // namespace
}  // namespace base
