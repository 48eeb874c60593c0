// The Windows file and environment functions with names outside any one code page: what the
// program reads and writes is UTF-8 inside and UTF-16 at the system.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/platform/env.h"
#include "base/platform/file.h"

namespace base::platform {
namespace {

namespace fs = std::filesystem;

class WindowsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() / ("ovra-file-" + std::to_string(reinterpret_cast<uintptr_t>(this)))).string();
    fs::create_directories(fs::u8path(dir_));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(fs::u8path(dir_), ec);
  }
  std::string Path(const std::string& name) const { return dir_ + "\\" + name; }
  std::vector<std::string> Names() const {
    auto names = ListDirectory(dir_);
    EXPECT_TRUE(names) << (names ? "" : names.error().Text());
    return names ? *names : std::vector<std::string>{};
  }
  std::string dir_;
};

TEST_F(WindowsFileTest, AtomicReplaceKeepsNoTemporaryFileAndReadsBackWhole) {
  const std::string path = Path("r\xC3\xA9sum\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC.json");  // résumé-日本.json
  ASSERT_TRUE(WriteFileAtomically(path, "{\"first\":\"a long first content\"}"));
  ASSERT_TRUE(WriteFileAtomically(path, "{}"));  // shorter: nothing of the first may remain
  auto bytes = ReadWholeFile(path);
  ASSERT_TRUE(bytes) << bytes.error().Text();
  EXPECT_EQ(bytes->view(), "{}");
  EXPECT_EQ(Names(), std::vector<std::string>{"r\xC3\xA9sum\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC.json"});

  // A folder that does not exist: an error, and nothing written anywhere.
  auto failed = WriteFileAtomically(Path("missing\\config.json"), "{}");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().op, "create");  // the temporary file beside the target could not be made
  EXPECT_EQ(failed.error().path, Path("missing\\.config.json.tmp-XXXXXX"));
  EXPECT_EQ(Names().size(), 1u);

  // A folder at the name is not replaced: an error, and the folder keeps what it holds.
  ASSERT_TRUE(CreateDirectories(Path("taken\\inside"), 0700));
  auto taken = WriteFileAtomically(Path("taken"), "{}");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().Text(), "rename " + Path("taken") + ": Is a directory");
  EXPECT_EQ(ListDirectory(Path("taken")), std::vector<std::string>{"inside"});
  EXPECT_EQ(Names().size(), 2u) << "no temporary file left";
}

TEST_F(WindowsFileTest, FailuresAreWordedAsOnLinux) {
  auto missing = ReadWholeFile(Path("none.xml"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, FileError::Kind::kNotFound);
  EXPECT_EQ(missing.error().Text(), "open " + Path("none.xml") + ": No such file or directory");

  ASSERT_TRUE(CreateDirectories(Path("sub\\deeper/deepest"), 0700));
  auto info = Stat(Path("sub/deeper"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->type, FileType::kDirectory);
  auto dir = ReadWholeFile(Path("sub"));
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Text(), "read " + Path("sub") + ": Is a directory");
  ASSERT_TRUE(WriteFileAtomically(Path("sub\\file"), "x"));
  auto blocked = CreateDirectories(Path("sub\\file\\inner"), 0700);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().Text(), "mkdir " + Path("sub\\file") + ": Not a directory");
}

TEST(WindowsEnv, ValuesOutsideTheCodePageRoundTrip) {
  const std::string name = "OVRA_TEST_\xC3\x9CNI";        // OVRA_TEST_ÜNI
  const std::string value = "v\xC3\xA4rde \xE2\x82\xAC";  // värde €
  ASSERT_TRUE(SetEnv(name, value));
  EXPECT_EQ(GetEnv(name), value);
  ASSERT_TRUE(SetEnv(name, ""));
  EXPECT_EQ(GetEnv(name), std::optional<std::string>(""));  // defined and empty is not unset
  EXPECT_EQ(GetEnv("OVRA_TEST_NEVER_SET_ANYWHERE"), std::nullopt);
}

}  // namespace
}  // namespace base::platform
