// A change to two configuration files made as one, on every platform: both new files are on
// disk before either is put in place, and a file that cannot be written leaves both as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sdk/configuration/disk_persistor.h"
#include "support/files.h"

namespace sdk::configuration {
namespace {

namespace fs = std::filesystem;

// Takes and returns its text without any check, so a save of it can fail only in the storage.
struct Record : DataInterface {
  explicit Record(std::string bytes) : bytes(std::move(bytes)) {}
  std::string bytes;
  base::Result<std::string> Marshal() override { return bytes; }
  base::Result<> Unmarshal(std::string_view in) override {
    bytes = in;
    return {};
  }
};

class SaveBatchTest : public testing::Test {
 protected:
  void SetUp() override {
    temp_.Write("config.json", "{\"main\": 1}");
    temp_.Write(".cf/config.json", "{\"cf\": 1}");
  }
  std::string Main() const { return (dir_ / "config.json").string(); }
  std::string CF() const { return (dir_ / ".cf" / "config.json").string(); }
  std::string Read(const std::string& name) const { return temp_.Read(name); }
  std::vector<std::string> Entries() const { return temp_.Entries(); }

  support::TempDir temp_;
  // Refers into temp_, so temp_ must stay declared before it: members are initialised in order of
  // declaration.
  const fs::path& dir_ = temp_.path();
};

TEST_F(SaveBatchTest, BothFilesAreWrittenBeforeEitherIsReplaced) {
  DiskPersistor main(Main()), cf(CF());
  Record mainRecord("{\"main\": 2}"), cfRecord("{\"cf\": 2}");
  {
    // The persistors are not told about the batch. Its being open on this thread is what turns
    // their saves into staged ones.
    SaveBatch batch;
    ASSERT_TRUE(main.Save(mainRecord));
    ASSERT_TRUE(cf.Save(cfRecord));
    EXPECT_EQ(Read("config.json"), "{\"main\": 1}");
    EXPECT_EQ(Read(".cf/config.json"), "{\"cf\": 1}");
    // Three entries were there before (.cf/, .cf/config.json and config.json), and the two staged
    // files make five.
    EXPECT_EQ(Entries().size(), 5u) << "both files, the folder and a temporary file of each";
    // Must come before the block ends, since a batch that goes without Commit removes its
    // temporary files and both old contents would stay.
    ASSERT_TRUE(batch.Commit());
  }
  EXPECT_EQ(Read("config.json"), "{\"main\": 2}");
  EXPECT_EQ(Read(".cf/config.json"), "{\"cf\": 2}");
  EXPECT_EQ(Entries(), (std::vector<std::string>{".cf/", ".cf/config.json", "config.json"}));
}

TEST_F(SaveBatchTest, AFileThatCannotBeWrittenLeavesBothAsTheyWere) {
  // The folder "none" is never created and Save makes no directories, so staging fails when it
  // creates the temporary file.
  DiskPersistor main(Main()), missing((dir_ / "none" / "config.json").string());
  Record mainRecord("{\"main\": 2}"), other("{\"other\": 2}");
  {
    SaveBatch batch;
    // Staged first and with success, so that the failure below has a file to discard.
    ASSERT_TRUE(main.Save(mainRecord));
    auto failed = missing.Save(other);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(
        failed.error().text.starts_with("create " + (dir_ / "none" / ".config.json.tmp-XXXXXX").string() + ": "))
        << failed.error().text;
    EXPECT_EQ(Entries(), (std::vector<std::string>{".cf/", ".cf/config.json", "config.json"}))
        << "the staged file is gone before the error reaches anyone";
    // The same save worked a moment ago, so this failure can come only from the batch having
    // failed.
    EXPECT_FALSE(main.Save(mainRecord)) << "later saves of the same change fail";
    // Success here means only that no rename failed, as nothing is staged any more. The caller
    // learns of the lost change from the failed Save.
    EXPECT_TRUE(batch.Commit());
  }
  EXPECT_EQ(Read("config.json"), "{\"main\": 1}");
  EXPECT_EQ(Entries(), (std::vector<std::string>{".cf/", ".cf/config.json", "config.json"}));
}

}  // namespace
}  // namespace sdk::configuration
