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

}  // namespace
}  // namespace base
