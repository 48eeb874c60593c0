// Checks made on a file once it is open: its identity, which a name swapped afterwards cannot
// change, and what the whole-file reading refuses before its first byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/platform/file.h"
#include "base/platform/file_identity.h"
#include "support/files.h"

namespace base::platform {
namespace {

namespace fs = std::filesystem;

TEST(OpenedFile, IdentityIsTheOpenedFilesWhateverItsNameBecomes) {
  support::TempDir tmp;
  const std::string a = tmp.Write("a.json", "{}");
  const std::string other = tmp.Write("other.json", "[]");
  const std::string hard = tmp.str("hard.json");
  fs::create_hard_link(a, hard);

  auto opened = InputFile::Open(a);
  ASSERT_TRUE(opened) << opened.error().Text();
  auto id = opened->Identity();
  ASSERT_TRUE(id) << id.error().Text();
  // The same identity as ResolveFile gives for every name of the file, hard links included.
  auto resolved = ResolveFile(a);
  ASSERT_TRUE(resolved) << resolved.error().Text();
  EXPECT_EQ(*id, resolved->identity());
  EXPECT_EQ(*id, ResolveFile(hard)->identity());
  EXPECT_EQ(*id, *InputFile::Open(hard)->Identity());
  EXPECT_NE(*id, *InputFile::Open(other)->Identity());

  // Another file put in place under the name: the name now resolves to it, the open file is
  // still the one that was opened.
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps the name of an open file until it is closed: it cannot be swapped";
#endif
  fs::remove(a);
  fs::rename(other, a);
  EXPECT_EQ(*opened->Identity(), *id);
  EXPECT_NE(ResolveFile(a)->identity(), *id);
  EXPECT_EQ(*opened->ReadToEnd(), "{}");
}

TEST(OpenedFile, WholeFileReadingRefusesBeforeItsFirstByte) {
  support::TempDir tmp;
  const std::string path = tmp.Write("r.json", "0123456789");
  struct Case {
    uint64_t limit;
    bool refused;
  } cases[] = {{10, false}, {9, true}, {UINT64_MAX, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    auto file = InputFile::Open(path);
    ASSERT_TRUE(file);
    auto checked = CheckBeforeReading(*file, c.limit);
    EXPECT_EQ(!checked, c.refused);
    if (!checked) {
      EXPECT_EQ(checked.error().kind, FileError::Kind::kTooLarge);
      EXPECT_EQ(checked.error().Text(), "read " + path + ": larger than the limit of 9 bytes");
    }
    // Nothing was read by the check: the reading that follows gets the whole file.
    auto bytes = ReadWholeFile(*file, c.limit);
    ASSERT_EQ(!bytes, c.refused);
    if (bytes) {
      EXPECT_EQ(bytes->view(), "0123456789");
    }
  }
}

}  // namespace
}  // namespace base::platform
