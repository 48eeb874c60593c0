#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/glob.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// A folder of result files under the system's temporary folder, removed afterwards.
class WindowsGlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ =
        fs::temp_directory_path() / ("ovra-glob-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                     "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(root_ / "results" / "sub");
    for (const char* name : {"results/a.xml", "results/b.xml", "results/c.json", "results/sub/d.xml"})
      std::ofstream(root_ / name) << "x";
    fs::current_path(root_);
  }
  void TearDown() override {
    fs::current_path(root_.parent_path());
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

TEST_F(WindowsGlobTest, BothSeparatorsAndResultsKeepTheTypedOnes) {
  struct Case {
    std::string pattern;
    std::vector<std::string> want;
  } cases[] = {
      {"results\\*.xml", {"results\\a.xml", "results\\b.xml"}},
      {"results/*.xml", {"results/a.xml", "results/b.xml"}},
      {"results\\*/*.xml", {"results\\sub/d.xml"}},
      {"results\\\\*.json", {"results\\c.json"}},  // a doubled separator counts once
      {"results\\sub\\", {"results\\sub\\"}},      // no wildcard: the path as written
      {"*\\", {"results\\"}},                      // directories only
      {"results\\[ab].xml", {"results\\a.xml", "results\\b.xml"}},
  };
  for (const auto& c : cases) {
    auto got = Glob(c.pattern);
    ASSERT_TRUE(got) << c.pattern << ": " << got.error().text;
    EXPECT_EQ(*got, c.want) << c.pattern;
  }
}

TEST_F(WindowsGlobTest, DriveLetterPatterns) {
  // The absolute form with the drive letter, as a user copies it from the Explorer.
  std::string base = root_.string();  // "C:\...\ovra-glob-..."
  ASSERT_GE(base.size(), 3u);
  ASSERT_EQ(base[1], ':');
  auto got = Glob(base + "\\results\\*.xml");
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, (std::vector<std::string>{base + "\\results\\a.xml", base + "\\results\\b.xml"}));
  std::string forward = base;
  for (char& ch : forward)
    if (ch == '\\') ch = '/';
  got = Glob(forward + "/results/*.json");
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, std::vector<std::string>{forward + "/results/c.json"});
}

}  // namespace
}  // namespace base
