// The file layer on POSIX systems: pipes, permission bits, links, descriptors left to children
// (file_windows_test.cpp is the Windows counterpart).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/platform/file.h"
#include "support/files.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// A fresh directory, removed with its contents.
class FileLayerTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return tmp_.str(name); }
  static void Write(const std::string& path, const std::string& bytes) { support::WriteFile(path, bytes); }
  static std::string Read(const std::string& path) { return support::ReadFile(path); }

  support::TempDir tmp_;
  const fs::path& dir_ = tmp_.path();
};

TEST_F(FileLayerTest, ReadWholeFileReturnsEveryByteOfFilesPipesAndLargeFiles) {
  const std::string small = std::string("a\0b\n", 4);
  Write(Path("small"), small);
  std::string large(3u << 20, 'x');  // several MiB, and not a multiple of a page
  large += "end";
  Write(Path("large"), large);
  Write(Path("empty"), "");
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);

  for (const auto& [name, want] : {std::pair{"small", small},
                                   {"large", large},
                                   {"empty", std::string()},
                                   {"fifo", std::string()}}) {  // a pipe without a writer reads as empty
    auto bytes = ReadWholeFile(Path(name));
    ASSERT_TRUE(bytes) << name << ": " << bytes.error().Text();
    EXPECT_EQ(bytes->view(), want) << name;
  }
}

// Only a file on disk can be read again from any place: a pipe and a device are not regular.
TEST_F(FileLayerTest, PipesAndDevicesAreNotRegular) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  Write(Path("file"), "x");
  for (const auto& [path, regular] :
       {std::pair{Path("file"), true}, {Path("fifo"), false}, {std::string("/dev/null"), false}}) {
    auto file = InputFile::Open(path);
    ASSERT_TRUE(file) << file.error().Text();
    EXPECT_EQ(file->IsRegular().value_or(!regular), regular) << path;
  }
}

TEST_F(FileLayerTest, ReadFailuresNameTheOperationThePathAndTheKind) {
  auto missing = ReadWholeFile(Path("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, FileError::Kind::kNotFound);
  EXPECT_EQ(missing.error().Text(), "open " + Path("missing") + ": No such file or directory");
  EXPECT_EQ(missing.error().LowerText(), "open " + Path("missing") + ": no such file or directory");

  auto directory = ReadWholeFile(dir_.string());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().kind, FileError::Kind::kOther);
  EXPECT_EQ(directory.error().Text(), "read " + dir_.string() + ": Is a directory");
}

// The limit holds against a file that is too large from the start, one that grows while it is
// read (a pipe whose writer never stops), and a device that never ends; a file of exactly the
// limit is still read.
TEST_F(FileLayerTest, ReadWholeFileHoldsAtMostTheLimit) {
  const size_t limit = 100000;
  Write(Path("exact"), std::string(limit, 'e'));
  Write(Path("over"), std::string(limit + 1, 'o'));
  auto exact = ReadWholeFile(Path("exact"), limit);
  ASSERT_TRUE(exact) << exact.error().Text();
  EXPECT_EQ(exact->size, limit);

  auto over = ReadWholeFile(Path("over"), limit);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, FileError::Kind::kTooLarge);
  EXPECT_EQ(over.error().Text(), "read " + Path("over") + ": larger than the limit of 100000 bytes");

  // A writer that would go on forever: the read stops one byte past the limit. The pipe is held
  // open for writing before it is read, so the read never sees it without a writer.
  ASSERT_EQ(::mkfifo(Path("endless").c_str(), 0600), 0);
  const int pipe = ::open(Path("endless").c_str(), O_RDWR);
  ASSERT_GE(pipe, 0);
  pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    std::string chunk(4096, 'p');
    while (::write(pipe, chunk.data(), chunk.size()) > 0) {}
    ::_exit(0);
  }
  auto grown = ReadWholeFile(Path("endless"), limit);
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  ::close(pipe);
  ASSERT_FALSE(grown);
  EXPECT_EQ(grown.error().kind, FileError::Kind::kTooLarge);

  // A device is refused before its first byte, also through a link with an ordinary name.
  fs::create_symlink("/dev/zero", Path("zero.xml"));
  auto device = ReadWholeFile(Path("zero.xml"));
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().Text(), "read " + Path("zero.xml") + ": is a device, not a file");
}

TEST_F(FileLayerTest, AtomicReplaceKeepsModeFollowsLinksAndLeavesNoTemporaryFile) {
  const std::string target = Path("target");
  Write(target, "old");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  fs::create_symlink("target", Path("link"));

  ASSERT_TRUE(WriteFileAtomically(Path("link"), "new"));
  EXPECT_EQ(Read(target), "new");
  EXPECT_TRUE(fs::is_symlink(Path("link"))) << "the link stays a link";
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask, fs::perms(0640));

  ASSERT_TRUE(WriteFileAtomically(Path("fresh"), "x"));
  EXPECT_EQ(fs::status(Path("fresh")).permissions() & fs::perms::mask, fs::perms(0600));
  ASSERT_TRUE(WriteFileAtomically(Path("fresh"), "y", 0644));
  EXPECT_EQ(fs::status(Path("fresh")).permissions() & fs::perms::mask, fs::perms(0644));

  auto noDir = WriteFileAtomically(Path("no/such/file"), "z");
  ASSERT_FALSE(noDir);
  // The temporary file is what could not be made.
  EXPECT_EQ(noDir.error().LowerText(), "create " + Path("no/such/.file.tmp-XXXXXX") + ": no such file or directory");

  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 3u) << "target, link and fresh only";
}

TEST_F(FileLayerTest, DirectoriesAndEntries) {
  ASSERT_TRUE(CreateDirectories(Path("a/b/c"), 0700));
  ASSERT_TRUE(CreateDirectories(Path("a/b/c"), 0700)) << "an existing directory is fine";
  Write(Path("a/file"), "1234");
  auto notDir = CreateDirectories(Path("a/file"), 0700);
  ASSERT_FALSE(notDir);
  EXPECT_EQ(notDir.error().Text(), "mkdir " + Path("a/file") + ": Not a directory");

  auto names = ListDirectory(Path("a"));
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"b", "file"}));
  EXPECT_FALSE(ListDirectory(Path("none")));

  fs::create_symlink("file", Path("a/link"));
  auto followed = Stat(Path("a/link"));
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->type, FileType::kRegular);
  EXPECT_EQ(followed->size, 4u);
  auto link = LinkStat(Path("a/link"));
  ASSERT_TRUE(link);
  EXPECT_EQ(link->type, FileType::kSymbolicLink);
  auto dir = Stat(Path("a/b"));
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->type, FileType::kDirectory);
  EXPECT_EQ(dir->permissions & 0700u, 0700u);
  EXPECT_EQ(Stat(Path("none")).error().kind, FileError::Kind::kNotFound);
}

TEST_F(FileLayerTest, AppendFileAddsAtTheEndAndReportsOpenFailures) {
  Write(Path("log"), "first\n");
  {
    auto out = OutputFile::OpenForAppend(Path("log"));
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->WriteAll("second\n"));
    EXPECT_TRUE(out->Close());
    EXPECT_FALSE(out->WriteAll("lost\n")) << "nothing is written after Close";
  }
  EXPECT_EQ(Read(Path("log")), "first\nsecond\n");
  auto bad = OutputFile::OpenForAppend(Path("none/log"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "open " + Path("none/log") + ": No such file or directory");
}

}  // namespace
}  // namespace base
