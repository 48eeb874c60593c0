// Checks made on a file once it is open: its identity, which a name swapped afterwards cannot
// change, what the whole-file reading refuses before its first byte, and the readings of a
// regular file in pieces and from any place.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/platform/file.h"
#include "base/platform/file_identity.h"
#include "support/files.h"

namespace base {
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

// A positional read gives the bytes at its offset whatever the sequential reading did before, and
// nothing at or past the end; only a file on disk is regular.
TEST(OpenedFile, ReadAtReadsFromAnyPlace) {
  support::TempDir tmp;
  const std::string path = tmp.Write("r.xml", "0123456789");
  auto file = InputFile::Open(path);
  ASSERT_TRUE(file) << file.error().Text();
  EXPECT_EQ(file->IsRegular().value_or(false), true);
  char first[3];
  ASSERT_EQ(file->Read(first, sizeof first).value_or(0), 3u);  // the sequential reading stands at 3
  struct Case {
    uint64_t offset;
    size_t capacity;
    std::string want;
  } cases[] = {{0, 4, "0123"},
               {7, 10, "789"},
               {9, 1, "9"},
               {3, 0, ""},
               {10, 5, ""},
               {1u << 20, 5, ""},
               {uint64_t{1} << 62, 5, ""},
               {0, 64, "0123456789"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::string got(c.capacity, '\0');
    auto n = file->ReadAt(c.offset, got.data(), got.size());
    ASSERT_TRUE(n) << n.error().Text();
    got.resize(*n);
    EXPECT_EQ(got, c.want);
  }
  auto directory = InputFile::Open(tmp.str());
  ASSERT_TRUE(directory) << directory.error().Text();
  EXPECT_EQ(directory->IsRegular().value_or(true), false);
}

// Pieces are full but the last, they make up the file, an empty file gives none, and the limit
// holds as the whole-file reading holds it.
TEST(OpenedFile, ReadInChunksHandsOverEveryByteInFullPieces) {
  support::TempDir tmp;
  const size_t chunk = 4096;
  std::string bytes(3 * chunk + 5, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 7);
  struct Case {
    size_t size;
    uint64_t limit;
    bool tooLarge;
  } cases[] = {{0, UINT64_MAX, false},         {1, UINT64_MAX, false},
               {chunk - 1, UINT64_MAX, false}, {chunk, UINT64_MAX, false},
               {chunk + 1, UINT64_MAX, false}, {3 * chunk + 5, UINT64_MAX, false},
               {3 * chunk, 3 * chunk, false},  {3 * chunk + 5, 3 * chunk + 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, limit " << c.limit);
    const std::string path = tmp.Write("r" + std::to_string(c.size) + ".json", bytes.substr(0, c.size));
    auto file = InputFile::Open(path);
    ASSERT_TRUE(file) << file.error().Text();
    std::vector<size_t> sizes;
    std::string got;
    auto read = ReadInChunks(*file, chunk, c.limit, [&](std::string_view piece) {
      sizes.push_back(piece.size());
      got.append(piece);
    });
    if (c.tooLarge) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind, FileError::Kind::kTooLarge);
      EXPECT_EQ(read.error().Text(),
                "read " + path + ": larger than the limit of " + std::to_string(c.limit) + " bytes");
      continue;
    }
    ASSERT_TRUE(read) << read.error().Text();
    EXPECT_EQ(*read, c.size);
    EXPECT_TRUE(got == bytes.substr(0, c.size));
    EXPECT_EQ(sizes.size(), (c.size + chunk - 1) / chunk);
    for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], chunk) << "piece " << i;
  }
}

}  // namespace
}  // namespace base
