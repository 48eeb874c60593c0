// Staged replacements, on every platform: files made ready together before any of them changes,
// nothing left behind by a dropped stage, a failed one or a process that exits between the two
// steps, and the temporary files of a killed writer cleared by their exact names only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/platform/file.h"
#include "support/files.h"

namespace base::platform {
namespace {

namespace fs = std::filesystem;

class StagedFileTest : public testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "sub"); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& bytes) const { temp_.Write(name, bytes); }
  std::string Read(const std::string& name) const { return temp_.Read(name); }
  std::vector<std::string> Entries() const { return temp_.Entries(); }
  // The temporary files beside `name` in the test folder: ".<name>.tmp-" and six letters or digits.
  std::vector<std::string> Temporaries(const std::string& name) const {
    std::vector<std::string> found;
    const std::string prefix = "." + name + ".tmp-";
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      if (n.starts_with(prefix) && n.size() == prefix.size() + 6 &&
          std::all_of(n.begin() + static_cast<std::ptrdiff_t>(prefix.size()), n.end(),
                      [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
        found.push_back(n);
      }
    }
    return found;
  }

  // Named after the test alone: a death test's child on Windows runs the test again from the
  // start and must work in the same folder.
  support::TempDir temp_{"ovra-staged-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name())};
  const fs::path& dir_ = temp_.path();
};

// Found as: on Windows a staged file was only kept in memory and written at Commit, so a failure
// at the second of two files came after the first had already changed.
TEST_F(StagedFileTest, BothFilesAreOnDiskBeforeEitherChanges) {
  Write("a.json", "old a");
  Write("b.json", "old b");
  auto a = StagedFile::Stage(Path("a.json"), "new a, longer than before");
  ASSERT_TRUE(a) << a.error().Text();
  auto b = StagedFile::Stage(Path("b.json"), "new b");
  ASSERT_TRUE(b) << b.error().Text();
  ASSERT_EQ(Temporaries("a.json").size(), 1u);
  ASSERT_EQ(Temporaries("b.json").size(), 1u);
  EXPECT_EQ(Read(Temporaries("a.json")[0]), "new a, longer than before") << "written whole at Stage";
  EXPECT_EQ(Read("a.json"), "old a");
  EXPECT_EQ(Read("b.json"), "old b");

  ASSERT_TRUE(a->Commit());
  EXPECT_EQ(Read("a.json"), "new a, longer than before");
  EXPECT_EQ(Read("b.json"), "old b");
  ASSERT_TRUE(b->Commit());
  EXPECT_EQ(Read("b.json"), "new b");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.json", "b.json", "sub/"}));

  // A replacement of a file that does not exist yet, and one with nothing in it.
  ASSERT_TRUE(WriteFileAtomically(Path("sub/fresh.json"), "fresh"));
  ASSERT_TRUE(WriteFileAtomically(Path("a.json"), ""));
  EXPECT_EQ(Read("sub/fresh.json"), "fresh");
  EXPECT_EQ(Read("a.json"), "");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.json", "b.json", "sub/", "sub/fresh.json"}));
}

TEST_F(StagedFileTest, DroppedOrFailedStagesLeaveTheFilesAndNoTemporary) {
  Write("a.json", "old a");
  {
    auto a = StagedFile::Stage(Path("a.json"), "new a");
    ASSERT_TRUE(a) << a.error().Text();
    auto missing = StagedFile::Stage(Path("none/b.json"), "new b");
    ASSERT_FALSE(missing);
    // The temporary file beside the target is what could not be made, and the error says so.
    EXPECT_EQ(missing.error().op, "create");
    EXPECT_EQ(missing.error().kind, FileError::Kind::kNotFound);
    EXPECT_TRUE(missing.error().path.starts_with(Path("none")) && missing.error().path.ends_with(".b.json.tmp-XXXXXX"))
        << missing.error().path;
  }  // `a` goes without Commit
  EXPECT_EQ(Read("a.json"), "old a");

  // Moved from: only the last owner removes the temporary file, and a moved-from stage commits
  // nothing.
  auto first = StagedFile::Stage(Path("a.json"), "moved");
  ASSERT_TRUE(first);
  StagedFile second = std::move(*first);
  EXPECT_FALSE(first->Commit());
  ASSERT_EQ(Temporaries("a.json").size(), 1u);
  ASSERT_TRUE(second.Commit());
  EXPECT_FALSE(second.Commit()) << "a second Commit has nothing to put in place";
  EXPECT_EQ(Read("a.json"), "moved");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.json", "sub/"}));
}

TEST_F(StagedFileTest, CommitIfAbsentKeepsAFileThatIsThere) {
  struct Case {
    const char* name;
    bool present;
    bool placed;
    const char* after;
  };
  for (const Case& c : {Case{"absent", false, true, "new"}, Case{"present", true, false, "theirs"}}) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".json", target = Path(name);
    auto staged = StagedFile::Stage(target, "new");
    ASSERT_TRUE(staged) << staged.error().Text();
    if (c.present) Write(name, "theirs");  // another writer got there after our Stage
    auto placed = staged->CommitIfAbsent();
    ASSERT_TRUE(placed) << placed.error().Text();
    EXPECT_EQ(*placed, c.placed);
    EXPECT_EQ(Read(name), c.after);
    EXPECT_EQ(Temporaries(name), std::vector<std::string>{});
  }
}

// A writer killed outright leaves its temporary file; the next save under the lock removes every
// regular file of exactly that name pattern, and nothing else.
TEST_F(StagedFileTest, StaleTemporariesAreRemovedByTheirExactNamesOnly) {
  Write("config.json", "{}");
  const std::vector<std::string> stale = {".config.json.tmp-Ab12Cd", ".config.json.tmp-zz99QQ"};
  const std::vector<std::string> kept = {".config.json.tmp-abc", ".config.json.tmp-Ab12Cd.keep",
                                         "config.json.tmp-Ab12Cd", ".config.json.tmp-Ab1_Cd", ".other.json.tmp-Ab12Cd"};
  for (const auto& name : stale) Write(name, "{\"IAMToken\": \"Bearer left-behind\"}");
  for (const auto& name : kept) Write(name, "not ours");
  fs::create_directory(dir_ / ".config.json.tmp-Dir123");  // the right name, but a folder

  RemoveStaleTemporaries(Path("config.json"));
  std::vector<std::string> want = kept;
  want.insert(want.end(), {".config.json.tmp-Dir123/", "config.json", "sub/"});
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Entries(), want);

  // A file named without a folder is looked for in the current one.
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  Write(stale[0], "left");
  RemoveStaleTemporaries("config.json");
  fs::current_path(before);
  EXPECT_EQ(Entries(), want);
}

// exit() runs no destructors of the objects on the stack: the temporary file of a stage that
// an error handler ends the process in front of is removed on the way out all the same.
TEST_F(StagedFileTest, ProcessExitBetweenStageAndCommitLeavesNoTemporary) {
  EXPECT_EXIT(
      {
        auto staged = StagedFile::Stage(Path("config.json"), "new");
        std::exit(staged && Temporaries("config.json").size() == 1 ? 3 : 4);
      },
      testing::ExitedWithCode(3), "");
  EXPECT_EQ(Entries(), std::vector<std::string>{"sub/"});
}

}  // namespace
}  // namespace base::platform
