/*
 * Runs the file-backed persistor against real files, with a fresh temporary directory for each
 * test. The record is a fake whose encoding is plain text, so a test can compare file bytes
 * directly and can tell whether a load decoded anything. Failing cases check the returned error
 * and then the file, which must still hold its earlier bytes. Directory listings after a save show
 * whether a temporary file stayed behind. Checks of permission bits run only where kPermissionBits
 * holds.
 */
#include "sdk/configuration/disk_persistor.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/file_size_limit.h"
#include "support/files.h"

namespace sdk::configuration {
namespace {

namespace fs = std::filesystem;
using support::FileSizeLimit;
using support::kPermissionBits;
using support::Mode;
using support::ReadFile;
using support::TempDir;
using support::WriteFile;

// A record whose encoding is fixed text and whose decoding accepts only text starting with "{".
struct FakeData : DataInterface {
  // Marshal returns this text as it stands, so a test sets it to choose the exact bytes a save
  // writes.
  std::string encoded = "{\"k\": 1}";
  // Stays empty until Unmarshal accepts some bytes, which separates a load that decoded a file
  // from one that only wrote defaults.
  std::string decoded;
  base::Result<std::string> Marshal() override { return encoded; }
  base::Result<> Unmarshal(std::string_view bytes) override {
    if (!bytes.starts_with("{")) return base::Fail("not an object");
    decoded = bytes;
    return {};
  }
};

// Sorted because directory iteration has no defined order. Names starting with a dot are listed
// too, so a leftover hidden temporary file makes the comparison fail.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DiskPersistorTest, LoadOfMissingFileCreatesDirectoryAndDefaults) {
  TempDir tmp;
  // Two directory levels are missing, so creating the parents is tested as well as the last
  // directory.
  DiskPersistor p(tmp.str("a/b/config.json"));
  EXPECT_FALSE(p.Exists());
  FakeData data;
  ASSERT_TRUE(p.Load(data).has_value());
  EXPECT_TRUE(p.Exists());
  if (kPermissionBits) {
    EXPECT_EQ(Mode(tmp.path() / "a"), 0700u);
    EXPECT_EQ(Mode(tmp.path() / "a/b"), 0700u);
    EXPECT_EQ(Mode(tmp.path() / "a/b/config.json"), 0600u);
  }
  EXPECT_EQ(ReadFile(tmp.path() / "a/b/config.json"), data.encoded);
  EXPECT_EQ(data.decoded, "") << "a created file is not decoded back";
  EXPECT_EQ(Entries(tmp.path() / "a/b"), std::vector<std::string>{"config.json"});
}

TEST(DiskPersistorTest, LoadFailuresLeaveTheFileAlone) {
  TempDir tmp;
  WriteFile(tmp.path() / "bad.json", "not json");
  FakeData data;
  auto r = DiskPersistor(tmp.str("bad.json")).Load(data);
  ASSERT_FALSE(r.has_value());
  // Searched for rather than compared whole, because Load puts the path in front of the decoder's
  // message.
  EXPECT_NE(r.error().text.find("not an object"), std::string::npos) << r.error().text;
  EXPECT_EQ(ReadFile(tmp.path() / "bad.json"), "not json");

  // A directory at the path exists but cannot be read as a file. Load must report that and not
  // treat it as a missing file to be filled with defaults.
  fs::create_directory(tmp.path() / "dir.json");
  EXPECT_FALSE(DiskPersistor(tmp.str("dir.json")).Load(data).has_value());
  EXPECT_TRUE(fs::is_directory(tmp.path() / "dir.json"));

  // The directory cannot be created because a plain file is in the way.
  WriteFile(tmp.path() / "file", "x");
  auto blocked = DiskPersistor(tmp.str("file/sub/config.json")).Load(data);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_NE(blocked.error().text.find("not a directory"), std::string::npos) << blocked.error().text;
  EXPECT_EQ(ReadFile(tmp.path() / "file"), "x");
}

TEST(DiskPersistorTest, SaveReplacesContentAndLeavesOwnerOnlyPermissions) {
  TempDir tmp;
  fs::path file = tmp.path() / "config.json";
  DiskPersistor p(file.string());
  FakeData data;
  // This text has 25 bytes and the later "{}" has 2, so overwriting in place without truncating
  // would leave 23 old bytes behind.
  data.encoded = "{\"long\": \"first content\"}";
  ASSERT_TRUE(p.Save(data).has_value());
  if (kPermissionBits) {
    EXPECT_EQ(Mode(file), 0600u);
  }
  // A copy that others could read (as some tools leave it) stops being readable once it holds tokens.
  fs::permissions(file,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  data.encoded = "{}";
  ASSERT_TRUE(p.Save(data).has_value());
  EXPECT_EQ(ReadFile(file), "{}") << "shorter second content leaves nothing of the first";
  if (kPermissionBits) {
    EXPECT_EQ(Mode(file), 0600u);
  }
  EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{"config.json"}) << "no temporary file left";
}

TEST(DiskPersistorTest, SaveThroughSymbolicLinkReplacesTargetAndKeepsLink) {
  if (!support::kSymbolicLinks) GTEST_SKIP() << support::kNoSymbolicLinks;
  TempDir tmp;
  fs::create_directory(tmp.path() / "real");
  fs::path target = tmp.path() / "real/config.json";
  WriteFile(target, "old");
  // The target starts readable by everyone, so finding 0600 on it later proves that the save set
  // the bits on the target.
  fs::permissions(target,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  fs::path link = tmp.path() / "config.json";
  fs::create_symlink("real/config.json", link);  // relative, as users usually make them

  FakeData data;
  ASSERT_TRUE(DiskPersistor(link.string()).Save(data).has_value());
  EXPECT_TRUE(fs::is_symlink(link));
  // The link's text is still the relative path, so the link was neither replaced by a file nor
  // rewritten.
  EXPECT_EQ(fs::read_symlink(link), "real/config.json");
  EXPECT_EQ(ReadFile(target), data.encoded);
  if (kPermissionBits) {
    EXPECT_EQ(Mode(target), 0600u);
  }
  EXPECT_EQ(Entries(tmp.path() / "real"), std::vector<std::string>{"config.json"});
}

TEST(DiskPersistorTest, FailedSaveLeavesPreviousContentIntact) {
  TempDir tmp;
  fs::path file = tmp.path() / "config.json";
  const std::string old = "{\"IAMToken\": \"Bearer keep-me\"}";
  WriteFile(file, old);
  FakeData data;
  data.encoded = std::string(4096, ' ') + "{}";  // larger than the limit below
  {
    // The block ends the limit's scope before the files are compared and the next save is tried.
    FileSizeLimit limit(64);  // on Windows, where there is none, the rest of the test still runs
    if (limit.active()) {
      auto r = DiskPersistor(file.string()).Save(data);
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(r.error().text.find(file.string()), std::string::npos) << r.error().text;
    }
  }
  EXPECT_EQ(ReadFile(file), old);
  EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{"config.json"}) << "no temporary file left";

  // Marshal failing writes nothing at all.
  struct Unencodable : FakeData {
    base::Result<std::string> Marshal() override { return base::Fail("cannot encode"); }
  } bad;
  // No size limit applies here, so the failure comes from Marshal alone, and its text arrives
  // without a path in front.
  auto r = DiskPersistor(file.string()).Save(bad);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "cannot encode");
  EXPECT_EQ(ReadFile(file), old);
}

}  // namespace
}  // namespace sdk::configuration
