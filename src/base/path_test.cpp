#include "base/path.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(PathTest, CleanPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."}, {"a//b/", "a/b"}, {"/a/./b/../c", "/a/c"}, {"/..", "/"}, {"../a", "../a"}, {"a/..", "."},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
  EXPECT_EQ(JoinPath({"", ".zephlo"}), ".zephlo");
}

// The artifact name of a result file and its extension check rest on these two: on Windows "\"
// separates as "/" does, elsewhere it is part of a name.
TEST(PathTest, BaseNameAndExtensionSplitAtThePlatformsSeparators) {
  struct Case {
    const char* path;
    const char* posixBase;
    const char* windowsBase;
    const char* posixExt;
    const char* windowsExt;
  };
  const Case kCases[] = {
      {"", ".", ".", "", ""},
      {"junit.xml", "junit.xml", "junit.xml", ".xml", ".xml"},
      {"results/junit.xml", "junit.xml", "junit.xml", ".xml", ".xml"},
      {"results\\junit.xml", "results\\junit.xml", "junit.xml", ".xml", ".xml"},
      {"results/sub\\b.xml", "sub\\b.xml", "b.xml", ".xml", ".xml"},
      {"Z:\\work\\r\\one.xml", "Z:\\work\\r\\one.xml", "one.xml", ".xml", ".xml"},
      {"..\\x.xml", "..\\x.xml", "x.xml", ".xml", ".xml"},
      {"results\\", "results\\", "results", "", ""},
      {"results//", "results", "results", "", ""},
      {"/", "/", "/", "", ""},
      {"///", "/", "//", "", ""},  // on Windows "//" is a root of its own (a network share's)
      {"dir.v2/file", "file", "file", "", ""},
      {"dir.v2\\file", "dir.v2\\file", "file", ".v2\\file", ""},
      {"a.tar.XML", "a.tar.XML", "a.tar.XML", ".XML", ".XML"},
  };
#ifdef _WIN32
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  for (const Case& c : kCases) {
    EXPECT_EQ(BaseName(c.path), kWindows ? c.windowsBase : c.posixBase) << c.path;
    EXPECT_EQ(Extension(c.path), kWindows ? c.windowsExt : c.posixExt) << c.path;
  }
#ifdef _WIN32
  EXPECT_EQ(BaseName("C:\\"), "C:\\");
  EXPECT_EQ(BaseName("C:one.xml"), "one.xml");
#endif
}

}  // namespace
}  // namespace base
