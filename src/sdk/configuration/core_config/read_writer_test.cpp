#include "sdk/configuration/core_config/read_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "support/fake_env.h"
#include "support/file_size_limit.h"
#include "support/files.h"

namespace sdk::configuration::core_config {
namespace {

namespace fs = std::filesystem;
using support::FakeEnv;
using support::ReadFile;
using support::TempDir;
using support::WriteFile;

// Bits gather in `buf` and leave six at a time from the top; older bits are never cleared because
// the mask with 63 drops them. For "a" (01100001) the first six bits, 011000, are 24 and give 'Y';
// the remaining 01 is shifted left by 4 to 16 and gives 'Q', so the result is "YQ".
std::string B64NoPad(std::string_view in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buf = 0;
  int bits = 0;
  for (unsigned char c : in) {
    buf = (buf << 8) | c;
    bits += 8;
    while (bits >= 6) out.push_back(abc[(buf >> (bits -= 6)) & 63]);
  }
  // Two or four bits can be left over; zeros fill them up to six on the right.
  if (bits > 0) out.push_back(abc[(buf << (6 - bits)) & 63]);
  return out;
}

class ReadWriterTest : public ::testing::Test {
 protected:
  fs::path mainFile() const { return tmp_.path() / "config.json"; }
  fs::path cfFile() const { return tmp_.path() / ".cf/config.json"; }
  // Each call returns a new object that has loaded nothing yet, over the same two paths. All of
  // them report into the one `errors_`, so its size counts the failures of the whole test.
  std::unique_ptr<ReadWriter> Make() {
    return NewCoreConfigFromPath(cfFile().string(), mainFile().string(),
                                 [this](const base::Error& e) { errors_.push_back(e.text); });
  }
  // The .cf directory does not exist in a new temporary directory, so it has to be made before the
  // file can be written.
  void Seed(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    WriteFile(p, content);
  }
  TempDir tmp_;
  std::vector<std::string> errors_;
};

TEST_F(ReadWriterTest, CFDefaultsAppearOnlyWhenTheFileIsFirstNeeded) {
  FakeEnv env;
  env.Set("NIMBRA_PLUGIN_REPO_URL", "https://repo.test.example");
  auto rw = Make();
  EXPECT_FALSE(fs::exists(cfFile())) << "creation only asks whether the file exists";
  EXPECT_FALSE(rw->IsLoggedIn());
  ASSERT_TRUE(fs::exists(cfFile()));
  auto doc = nlohmann::json::parse(ReadFile(cfFile()));
  EXPECT_EQ(doc["ConfigVersion"], 3);
  EXPECT_EQ(doc["UAAOAuthClient"], "cf");
  EXPECT_EQ(doc["UAAOAuthClientSecret"], "");
  EXPECT_EQ(doc["PluginRepos"],
            nlohmann::json::parse(R"([{"Name":"CF-Community","URL":"https://repo.test.example"}])"));
  EXPECT_EQ(doc["OrganizationFields"]["QuotaDefinition"].count("guid"), 0u);
  EXPECT_EQ(doc.size(), 23u);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ReadWriterTest, StoredIAMTokenLeavesTheCFFileAlone) {
  // The text does not decode as a token, yet it counts as logged in, because the check is for a
  // non-empty value.
  Seed(mainFile(), R"({"IAMToken": "Bearer expired.or.whatever"})");
  auto rw = Make();
  EXPECT_TRUE(rw->IsLoggedIn());
  EXPECT_EQ(rw->IAMToken(), "Bearer expired.or.whatever");
  EXPECT_FALSE(fs::exists(cfFile()));
  EXPECT_FALSE(rw->HasTargetedVarsk());  // reads the CF file: now it is needed
  EXPECT_TRUE(fs::exists(cfFile()));
}

TEST_F(ReadWriterTest, IsLoggedInAndEmailFallBackToTheCFToken) {
  // Three dot-separated parts are needed before the middle one is decoded, so "h" and "s" merely
  // fill the outer places.
  std::string token = "bearer h." + B64NoPad(R"({"email":"cf@x","user_name":"ana","user_id":"u1"})") + ".s";
  // An empty IAM token is the same as none: it makes both the login check and the e-mail lookup
  // move on to the other file.
  Seed(mainFile(), R"({"IAMToken": ""})");
  Seed(cfFile(), R"({"ConfigVersion": 3, "AccessToken": ")" + token + R"("})");
  auto rw = Make();
  EXPECT_TRUE(rw->IsLoggedIn());
  EXPECT_EQ(rw->IAMToken(), "");
  EXPECT_EQ(rw->UserEmail(), "cf@x");
  EXPECT_EQ(rw->CFConfig().Username(), "ana");
  EXPECT_EQ(rw->CFConfig().UserGUID(), "u1");
}

TEST_F(ReadWriterTest, OtherFormatVersionReadsAsLoggedOutUntilASetterRuns) {
  const std::string v2 =
      R"({"ConfigVersion": 2, "AccessToken": "bearer t", "Target": "https://api", "UAAOAuthClient": "cf"})";
  // The seeded client name "cf" matters further down: it shows that the later write starts from an
  // empty record and not from the members of the version 2 file.
  Seed(cfFile(), v2);
  auto rw = Make();
  EXPECT_FALSE(rw->IsLoggedIn());
  EXPECT_EQ(rw->CFConfig().APIEndpoint(), "");
  EXPECT_EQ(ReadFile(cfFile()), v2) << "reading does not rewrite";
  EXPECT_TRUE(errors_.empty());

  // A setter brings the file to version 3, and the old token, which reads as absent, is not
  // carried over.
  rw->CFConfig().SetAPIVersion("3.0");
  auto doc = nlohmann::json::parse(ReadFile(cfFile()));
  EXPECT_EQ(doc["ConfigVersion"], 3);
  EXPECT_EQ(doc["AccessToken"], "");
  EXPECT_EQ(doc["UAAOAuthClient"], "");
  EXPECT_TRUE(doc["PluginRepos"].is_null()) << "the file existed, so no default repository";
}

TEST_F(ReadWriterTest, CFWritesAndTargets) {
  Seed(cfFile(), R"({"ConfigVersion": 3, "Target": "https://api", "Unknown": true})");
  auto rw = Make();
  CFConfig& cf = rw->CFConfig();
  EXPECT_FALSE(cf.HasAPIEndpoint()) << "the API version is needed too";
  EXPECT_FALSE(rw->HasTargetedCF());
  // The seeded API version is missing, so the target is still incomplete at this point; a token
  // write does not depend on that.
  cf.SetUAAToken("bearer new");  // token write: unknown members kept, names in order
  EXPECT_EQ(ReadFile(cfFile()), R"({
  "AccessToken": "bearer new",
  "ConfigVersion": 3,
  "Target": "https://api",
  "Unknown": true
})");
  cf.SetAPIVersion("3.1");
  EXPECT_TRUE(rw->HasTargetedCF());
  // The quota values follow the declaration order of QuotaFields: memory 10240, instance memory
  // -1, routes 1000, services 100, non-basic services allowed, application instances -1. The
  // negative numbers must come through the file unchanged.
  OrganizationFields org{"o-guid", "org", QuotaFields{"q-guid", "default", 10240, -1, 1000, 100, true, -1}};
  cf.SetOrganization(org);
  std::string content = ReadFile(cfFile());
  EXPECT_NE(content.find(R"("QuotaDefinition": {
      "guid": "q-guid",
      "name": "default",
      "memory_limit": 10240,
      "instance_memory_limit": -1,)"),
            std::string::npos)
      << content;
  // The setters after the token write save the record's own members, so the unknown one that the
  // token write kept is now gone.
  EXPECT_EQ(content.find("Unknown"), std::string::npos);
  // A new object has to read the file, so this compares what was stored and not what `cf` still
  // holds in memory.
  EXPECT_EQ(Make()->CFConfig().CurrentOrganization(), org);
  EXPECT_TRUE(cf.HasTargetedOrganization());

  rw->UnsetAPI();
  EXPECT_FALSE(rw->HasTargetedCF());
  EXPECT_EQ(cf.APIEndpoint(), "");
  EXPECT_EQ(cf.UAAToken(), "bearer new") << "UnsetAPI keeps the session";
}

TEST_F(ReadWriterTest, SharedSettingsGoToBothFiles) {
  // Neither file exists yet, so the first setter also has to bring both into being.
  auto rw = Make();
  rw->SetLocale("fr_FR");
  rw->SetTrace("/tmp/t.log");
  EXPECT_EQ(nlohmann::json::parse(ReadFile(mainFile()))["Locale"], "fr_FR");
  auto cf = nlohmann::json::parse(ReadFile(cfFile()));
  EXPECT_EQ(cf["Locale"], "fr_FR");
  EXPECT_EQ(cf["Trace"], "/tmp/t.log");
}

// Two objects over the same files stand for two processes: each loaded the files before the
// other wrote, and every write still keeps the other's change.
TEST_F(ReadWriterTest, WritesKeepChangesMadeSinceTheLoad) {
  auto a = Make();
  auto b = Make();
  EXPECT_EQ(a->Locale(), "");
  EXPECT_EQ(b->Locale(), "");  // both loaded now
  b->SetLocale("de_DE");
  // `a` loaded before `b` wrote the locale; saving its loaded copy as it stood would put the empty
  // locale back.
  a->SetTrace("true");
  b->SetColorEnabled("false");
  a->SetIAMToken("Bearer a-token");  // the token write step too
  b->CFConfig().SetUAAToken("bearer cf-token");
  a->SetSSLDisabled(true);
  auto main = nlohmann::json::parse(ReadFile(mainFile()));
  auto cf = nlohmann::json::parse(ReadFile(cfFile()));
  // The four settings were written by the two objects in turn, and all of them must have survived
  // in both files.
  for (const auto* doc : {&main, &cf}) {
    EXPECT_EQ((*doc)["Locale"], "de_DE");
    EXPECT_EQ((*doc)["Trace"], "true");
    EXPECT_EQ((*doc)["ColorEnabled"], "false");
    EXPECT_EQ((*doc)["SSLDisabled"], true);
  }
  EXPECT_EQ(main["IAMToken"], "Bearer a-token");
  EXPECT_EQ(cf["AccessToken"], "bearer cf-token");
  EXPECT_EQ(a->ColorEnabled(), "false") << "the writer's own view follows the file it re-read";
  EXPECT_TRUE(errors_.empty());
  // The lock file sits beside the main file, named after it with a dot in front and ".lock"
  // behind.
  EXPECT_TRUE(fs::exists(tmp_.path() / ".config.json.lock"));
}

// A lock that another holder keeps is waited for up to the configured time, then reported; the
// files stay as they were.
TEST_F(ReadWriterTest, LockHeldElsewhereIsAnErrorAndWritesNothing) {
  FakeEnv env;
  env.Set("NIMBRA_CONFIG_LOCK_WAIT", "0");
  auto rw = Make();
  rw->SetLocale("fr_FR");
  const std::string mainBefore = ReadFile(mainFile()), cfBefore = ReadFile(cfFile());
  std::promise<void> locked, done;
  std::thread holder([&] {
    auto lock =
        base::platform::FileLock::Acquire((tmp_.path() / ".config.json.lock").string(), std::chrono::seconds(5));
    ASSERT_TRUE(lock) << lock.error().text;
    locked.set_value();
    done.get_future().wait();
  });
  locked.get_future().wait();
  rw->SetLocale("de_DE");
  rw->SetIAMToken("Bearer t");
  done.set_value();
  holder.join();
  ASSERT_EQ(errors_.size(), 2u);
  EXPECT_EQ(errors_[0],
            "lock " + (tmp_.path() / ".config.json.lock").string() + ": still held by another process after 0 s");
  EXPECT_EQ(ReadFile(mainFile()), mainBefore);
  EXPECT_EQ(ReadFile(cfFile()), cfBefore);
}

// Found as: a full disk at the second file left the first already changed. Both new files are
// written and flushed before either is renamed, so a failure at either leaves both as they were.
TEST_F(ReadWriterTest, FullDiskAtEitherFileLeavesBothAsTheyWere) {
  auto rw = Make();
  rw->SetTrace("short");
  const std::string mainBefore = ReadFile(mainFile()), cfBefore = ReadFile(cfFile());
  // A value that makes each file grow by the same amount: a size limit between the two new sizes
  // lets the smaller file through and stops the larger one, whichever is written first.
  const std::string longer(4096, 't');
  // The value replaces "short", whose 5 characters go while 4096 come, so each file grows by 4091
  // bytes; 't' needs no escaping in JSON.
  const size_t mainAfter = mainBefore.size() + longer.size() - 5, cfAfter = cfBefore.size() + longer.size() - 5;
  // With equal sizes, a limit one byte above the smaller would let both files through and test
  // nothing.
  ASSERT_NE(mainAfter, cfAfter);
  {
    // The inner scope ends the limit before the files are read back and the second attempt is
    // made.
    support::FileSizeLimit full(std::min(mainAfter, cfAfter) + 1);
    if (!full.active()) GTEST_SKIP() << support::FileSizeLimit::kMissing;
    rw->SetTrace(longer);
  }
  ASSERT_FALSE(errors_.empty());
  EXPECT_EQ(ReadFile(mainFile()), mainBefore);
  EXPECT_EQ(ReadFile(cfFile()), cfBefore);
  std::vector<std::string> left;
  // The search is recursive because the Cloud Foundry file, and a temporary file beside it, would
  // be in the .cf subdirectory.
  for (const auto& e : fs::recursive_directory_iterator(tmp_.path())) {
    if (e.path().filename().string().find(".tmp-") != std::string::npos) left.push_back(e.path().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{}) << "no temporary file of either";

  // Emptied so that the check below sees failures of the second attempt alone.
  errors_.clear();
  rw->SetTrace(longer);  // with room again, both change
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(nlohmann::json::parse(ReadFile(mainFile()))["Trace"], longer);
  EXPECT_EQ(nlohmann::json::parse(ReadFile(cfFile()))["Trace"], longer);
}

}  // namespace
}  // namespace sdk::configuration::core_config
