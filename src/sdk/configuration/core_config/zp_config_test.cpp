/*
 * Checks the main configuration file's object through the bytes it leaves on disk and the values
 * it answers. The fixture puts a zpConfig over a DiskPersistor in a temporary directory, seeds the
 * file by hand where a test needs one, and collects reported errors in a list. Most tests change a
 * value and then read the file back, which shows the two kinds of write apart: token writes save
 * the raw document, record writes rebuild it from the fields. Two plain tests cover the decoder
 * and the cloud name rule directly.
 */
#include "sdk/configuration/core_config/zp_config.h"

#include <gtest/gtest.h>

#include "support/file_size_limit.h"
#include "support/files.h"

namespace sdk::configuration::core_config {
namespace {

namespace fs = std::filesystem;
using support::ReadFile;
using support::TempDir;
using support::WriteFile;

// Compared byte for byte, so member order, two-space indentation and the missing final line break
// all count. PluginRepos is null because the list is absent, not empty.
const char* kDefaultRecord = R"({
  "APIEndpoint": "",
  "ConsoleEndpoint": "",
  "Region": "",
  "RegionID": "",
  "RegionType": "",
  "IAMEndpoint": "",
  "IAMToken": "",
  "IAMRefreshToken": "",
  "Account": {
    "GUID": "",
    "Name": "",
    "Owner": ""
  },
  "ResourceGroup": {
    "GUID": "",
    "Name": "",
    "State": "",
    "Default": false,
    "QuotaID": ""
  },
  "VarskTargeted": false,
  "VarskEnvID": "",
  "PluginRepos": null,
  "SSLDisabled": false,
  "Locale": "",
  "Trace": "",
  "ColorEnabled": "",
  "HTTPTimeout": 0,
  "CLIInfoEndpoint": "",
  "CheckCLIVersionDisabled": false,
  "UsageStatsDisabled": false,
  "SDKVersion": "",
  "UpdateCheckInterval": 0,
  "UpdateRetryCheckInterval": 0,
  "UpdateNotificationInterval": 0
})";

// A main-file object over a file in a temporary directory that records every error it reports.
class ZPConfigTest : public ::testing::Test {
 protected:
  fs::path file() const { return tmp_.path() / "home/config.json"; }
  // Each call gives an object with no loaded state over the same path, so a second one has to read
  // what the first one saved. The handler captures the fixture, and errors from all these objects
  // land in the same list.
  std::unique_ptr<zpConfig> Make() {
    return std::make_unique<zpConfig>(std::make_unique<DiskPersistor>(file().string()),
                                      [this](const base::Error& e) { errors_.push_back(e.text); });
  }
  // Creates the parent directory first, since before any load nothing else has made it.
  void Seed(const std::string& content) {
    fs::create_directories(file().parent_path());
    WriteFile(file(), content);
  }
  TempDir tmp_;
  std::vector<std::string> errors_;
};

// The load finds no file, so the persistor marshals the empty record and creates it, with the
// directory at 0700. SDKVersion stays empty because no record write has stamped it.
TEST_F(ZPConfigTest, FirstUseCreatesTheDefaultRecord) {
  auto zp = Make();
  EXPECT_FALSE(fs::exists(file())) << "nothing is read when the object is made";
  EXPECT_EQ(zp->IAMToken(), "");
  EXPECT_EQ(ReadFile(file()), kDefaultRecord);
  if (support::kPermissionBits) {
    EXPECT_EQ(support::Mode(file()), 0600u);
    EXPECT_EQ(support::Mode(file().parent_path()), 0700u);
  }
  EXPECT_TRUE(errors_.empty());
}

// The file is read but decoding fails, and a failed load does not write defaults over existing
// content.
TEST_F(ZPConfigTest, WrongMemberTypeReportsAndLeavesTheFile) {
  const std::string content = R"({"HTTPTimeout": "30", "Locale": "de_DE"})";
  Seed(content);
  auto zp = Make();
  EXPECT_EQ(zp->HTTPTimeout(), 0);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("HTTPTimeout"), std::string::npos) << errors_[0];
  zp->Locale();
  EXPECT_EQ(errors_.size(), 1u) << "the load is not attempted again";
  EXPECT_EQ(ReadFile(file()), content);
}

TEST_F(ZPConfigTest, DecodingMatchesNamesIgnoringCaseAndChecksIntegers) {
  struct Case {
    std::string content;
    bool ok;
  };
  // An integer member takes only whole numbers in its range: 4294967296 is 2^32, while int32_t
  // ends at 2147483647.
  const Case cases[] = {
      {R"({"locale": "fr_FR", "httptimeout": 30})", true},
      {R"({"HTTPTimeout": 1.5})", false},
      {R"({"HTTPTimeout": 4294967296})", false},  // beyond 32 bits
      {R"({"Account": "acc"})", false},
      {R"({"PluginRepos": {}})", false},
      {R"([1, 2])", false},
      {"not json", false},
  };
  for (const auto& c : cases) {
    ZPConfigData d;
    EXPECT_EQ(d.Unmarshal(c.content).has_value(), c.ok) << c.content;
  }
  ZPConfigData d;
  ASSERT_TRUE(d.Unmarshal(R"({"locale": "fr_FR", "httptimeout": 30, "Extra": 1})").has_value());
  EXPECT_EQ(d.Locale, "fr_FR");
  EXPECT_EQ(d.HTTPTimeout, 30);
  // The raw document keeps members the record doesn't know, with numbers as doubles.
  EXPECT_EQ(d.raw["Extra"], 1.0);
}

TEST_F(ZPConfigTest, TokenWriteKeepsUnknownMembersRecordWriteDropsThem) {
  Seed(R"({"Extra": {"b": 2, "a": 1}, "Locale": "de_DE", "HTTPTimeout": 30})");
  auto zp = Make();
  zp->SetIAMToken("Bearer abc");
  // Members come out sorted by name at both levels, unlike the record's fixed order, and no
  // SDKVersion appears.
  EXPECT_EQ(ReadFile(file()), R"({
  "Extra": {
    "a": 1,
    "b": 2
  },
  "HTTPTimeout": 30,
  "IAMToken": "Bearer abc",
  "Locale": "de_DE"
})");
  // The raw document is rebuilt from the fields here, so Extra is lost, while the token survives
  // because it is also a field.
  zp->SetLocale("ja_JP");
  std::string after = ReadFile(file());
  EXPECT_EQ(after.find("Extra"), std::string::npos);
  EXPECT_NE(after.find(R"("SDKVersion": "0.2.0")"), std::string::npos);
  EXPECT_NE(after.find(R"("IAMToken": "Bearer abc")"), std::string::npos);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ZPConfigTest, TokenWriteOnAFreshFileHoldsOnlyTokens) {
  auto zp = Make();
  zp->SetIAMRefreshToken("r<1>&");
  EXPECT_EQ(ReadFile(file()), "{\n  \"IAMRefreshToken\": \"r\\u003c1\\u003e\\u0026\"\n}");
  EXPECT_EQ(zp->SDKVersion(), "");
}

TEST_F(ZPConfigTest, IntegersAreWrittenExactly) {
  auto zp = Make();
  // As a double this would round to 9007199254740992, so a detour through the raw document's
  // numbers would show.
  const auto big = std::chrono::nanoseconds(9007199254740993);  // 2^53 + 1: not a double
  zp->SetUpdateCheckInterval(big);
  // 2147483648 does not fit in an int, so the smallest int32_t is written as a subtraction.
  zp->SetHTTPTimeout(-2147483647 - 1);
  std::string content = ReadFile(file());
  EXPECT_NE(content.find(R"("UpdateCheckInterval": 9007199254740993)"), std::string::npos) << content;
  EXPECT_NE(content.find(R"("HTTPTimeout": -2147483648)"), std::string::npos) << content;
  auto reread = Make();
  EXPECT_EQ(reread->UpdateCheckInterval(), big);
}

TEST_F(ZPConfigTest, PluginRepos) {
  auto zp = Make();
  zp->SetPluginRepo({"CF-Community", "https://a"});
  zp->SetPluginRepo({"Other", "https://b"});
  auto [repo, found] = zp->PluginRepo("cf-COMMUNITY");
  EXPECT_TRUE(found);
  EXPECT_EQ(repo.URL, "https://a");
  EXPECT_FALSE(zp->PluginRepo("none").second);
  zp->UnsetPluginRepo("OTHER");
  EXPECT_EQ(zp->PluginRepos(), (std::vector<PluginRepo>{{"CF-Community", "https://a"}}));

  // Unsetting a name that is not there still rewrites the file, stamped with this SDK's version.
  Seed(R"({"PluginRepos": [], "SDKVersion": "0.1.0"})");
  // A new object is needed to pick up the seeded file. Its empty list must be saved as [],
  // distinct from the null of an absent one.
  auto other = Make();
  other->UnsetPluginRepo("missing");
  std::string content = ReadFile(file());
  EXPECT_NE(content.find(R"("SDKVersion": "0.2.0")"), std::string::npos);
  EXPECT_NE(content.find(R"("PluginRepos": [])"), std::string::npos);
}

TEST_F(ZPConfigTest, SessionAndTargets) {
  auto zp = Make();
  zp->SetAccount({"g", "n", "o"});
  zp->SetResourceGroup({"rg", "", "", false, ""});
  zp->SetIAMToken("Bearer not-a-token");
  zp->SetRegion({"corva:yp:north1", "north", "public"});
  EXPECT_TRUE(zp->HasTargetedAccount());
  EXPECT_FALSE(zp->HasTargetedResourceGroup()) << "needs both GUID and name";
  EXPECT_TRUE(zp->IsLoggedIn()) << "the token is not examined";
  EXPECT_EQ(zp->UserEmail(), "");
  EXPECT_EQ(zp->CloudName(), "zephlo");
  EXPECT_EQ(zp->CloudType(), "public");
  zp->ClearSession();
  zp->UnsetAPI();
  EXPECT_FALSE(zp->IsLoggedIn());
  EXPECT_FALSE(zp->HasTargetedAccount());
  EXPECT_EQ(zp->CurrentRegion(), Region{});
}

TEST(CloudNameTest, RegionIDs) {
  // An ID needs exactly three parts, so two or four give an empty name. The first part is the
  // answer unless it is exactly "corva", when the second decides: yp gives zephlo, ysx staging, yq
  // nothing. "Corva" differs in case and is returned as it stands.
  const std::pair<const char*, const char*> cases[] = {
      {"corva:yp:north1", "zephlo"},
      {"corva:ysx:eu", "staging"},
      {"corva:yq:eu", ""},
      {"acme:yp:eu", "acme"},
      {"corva:yp", ""},
      {"", ""},
      {"a:b:c:d", ""},
      {"Corva:yp:eu", "Corva"},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(CloudNameOf(id), want) << id;
}

TEST_F(ZPConfigTest, FailedSaveReachesTheHandlerAndKeepsTheFile) {
  Seed(R"({"Locale": "de_DE"})");
  auto zp = Make();
  // Loads the file before the limit applies, so only the save can fail.
  ASSERT_EQ(zp->Locale(), "de_DE");
  {
    // The limit object lives only in this block and is destroyed before the checks below. The
    // replacement is atomic, so a write that fails partway leaves the old content in place.
    support::FileSizeLimit full(16);  // far below the size of a whole record
    if (!full.active()) GTEST_SKIP() << support::FileSizeLimit::kMissing;
    zp->SetLocale("ja_JP");
  }
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(ReadFile(file()), R"({"Locale": "de_DE"})");
  EXPECT_EQ(zp->Locale(), "ja_JP") << "the change stays in memory";
}

}  // namespace
}  // namespace sdk::configuration::core_config
