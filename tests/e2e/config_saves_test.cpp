// End-to-end tests of how the host stand-in saves the configuration files: parallel writers,
// signals in the middle of a save, temporary files a killed writer left, permission bits, and a
// lock that another process keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/platform/file_lock.h"
#include "support/files.h"
#include "support/nimbra_home.h"
#include "support/process.h"
#include "support/standin.h"

namespace {

namespace fs = std::filesystem;
using base::json::Value;

using support::Mode;
using support::ReadFile;
using support::WriteFile;

// Names in `dir` that start with `prefix`, sorted.
std::vector<std::string> Named(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.starts_with(prefix)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class ConfigSavesTest : public ::testing::Test, public support::NimbraHome {
 protected:
  // Both files parsed; a file that is not a JSON object fails the test.
  std::pair<Value, Value> Files() const {
    Value main = base::json::Parse(ReadFile(MainFile()));
    Value cf = base::json::Parse(ReadFile(CFFile()));
    EXPECT_TRUE(main.is_object() && cf.is_object());
    return {main, cf};
  }
};

// Found as: three parallel `nimbra config` runs lost a setting in 27 of 30 rounds, all printing OK.
TEST_F(ConfigSavesTest, ParallelWritersOfDifferentSettingsKeepAllOfThem) {
  ASSERT_EQ(Nimbra({"config", "--locale", "en_US"}).exitStatus, 0);
  const char* locales[] = {"de_DE", "fr_FR", "ja_JP", "it_IT", "es_ES", "pt_BR", "ko_KR", "zh_Hans"};
  int round = 0;
  for (const char* locale : locales) {
    SCOPED_TRACE(locale);
    const std::string trace = "/tmp/trace-" + std::to_string(round);
    const std::string color = round % 2 ? "true" : "false";
    ++round;
    std::vector<std::vector<std::string>> runs = {{"config", "--locale", locale},
                                                  {"config", "--trace", trace},
                                                  {"config", "--color", color},
                                                  {"config", "--locale", locale, "--color", color}};
    std::vector<support::RunResult> results(runs.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < runs.size(); ++i) {
      threads.emplace_back([&, i] { results[i] = Nimbra(runs[i]); });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
      EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
      EXPECT_EQ(r.err, "");
    }
    auto [main, cf] = Files();
    for (const Value* doc : {&main, &cf}) {
      EXPECT_EQ((*doc)["Locale"], locale);
      EXPECT_EQ((*doc)["Trace"], trace);
      EXPECT_EQ((*doc)["ColorEnabled"], color);
    }
  }
  EXPECT_EQ(Named(ConfigDir(), ".config.json.tmp-"), std::vector<std::string>{});
}

// Found as: `login` racing `config --color` lost the colour in 7 of 60 rounds.
TEST_F(ConfigSavesTest, LoginRacingAColourChangeKeepsBoth) {
  auto started = support::StandIn::Start();
  ASSERT_TRUE(started) << started.error().text;
  const std::string base = (*started)->BaseURL();
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(ConfigDir());
    const std::string color = round % 2 ? "true" : "false";
    support::RunResult login, config;
    std::thread a([&] { login = Nimbra({"login", "-a", base, "--apikey", "standin-apikey"}); });
    std::thread b([&] { config = Nimbra({"config", "--color", color}); });
    a.join();
    b.join();
    ASSERT_EQ(login.exitStatus, 0) << login.out << login.err;
    ASSERT_EQ(config.exitStatus, 0) << config.out << config.err;
    auto [main, cf] = Files();
    EXPECT_EQ(main["ColorEnabled"], color);
    EXPECT_EQ(cf["ColorEnabled"], color);
    EXPECT_EQ(main["IAMEndpoint"], base);
    EXPECT_TRUE(main["IAMToken"].get<std::string>().starts_with("Bearer ")) << main["IAMToken"];
  }
}

// Found with `strace -e inject=fsync:signal=SIGTERM`: a signal during the save left a temporary
// file holding both tokens. The save holds the signal off until both files are in place, so the
// process then ends by the signal with every change made and nothing left behind.
TEST_F(ConfigSavesTest, SignalDuringTheSaveLeavesBothFilesChangedAndNoTemporaryFile) {
  support::RunOptions probe;
  probe.argv = {"/usr/bin/strace", "-V"};
  probe.env = support::MinimalEnv();
  if (support::Run(probe).exitStatus != 0) {
    GTEST_FAIL() << "strace is needed (scripts/install-deps installs it)";
  }
  const std::map<int, const char*> signals = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const auto& [number, name] : signals) {
    SCOPED_TRACE(name);
    fs::remove_all(ConfigDir());
    ASSERT_EQ(Nimbra({"config", "--locale", "en_US"}).exitStatus, 0);
    auto run = NimbraRun(
        {"config", "--locale", "de_DE"}, {},
        {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("inject=fsync:signal=") + name});
    support::RunResult r = support::Run(run);
    EXPECT_EQ(r.signal, number) << "status " << r.exitStatus << "\n" << r.out << r.err;
    auto [main, cf] = Files();
    EXPECT_EQ(main["Locale"], "de_DE");
    EXPECT_EQ(cf["Locale"], "de_DE");
    EXPECT_EQ(Named(ConfigDir(), ".config.json.tmp-"), std::vector<std::string>{});
    EXPECT_EQ(Named(ConfigDir() / ".cf", ".config.json.tmp-"), std::vector<std::string>{});
  }
}

// A killed writer (SIGKILL cannot be held off) leaves its temporary file: the next save or logout
// removes every file of that exact name pattern, and nothing else. Files that hold tokens end up
// owner-only whatever bits they had.
TEST_F(ConfigSavesTest, SaveAndLogoutRemoveStaleTemporaryFilesAndNarrowTheBits) {
  ASSERT_EQ(Nimbra({"config", "--locale", "en_US"}).exitStatus, 0);
  const std::vector<std::string> stale = {".config.json.tmp-Ab12Cd", ".config.json.tmp-zz99QQ"};
  const std::vector<std::string> kept = {".config.json.tmp-abc", ".config.json.tmp-Ab12Cd.keep",
                                         "config.json.tmp-Ab12Cd"};
  auto plant = [&] {
    for (const auto& dir : {ConfigDir(), ConfigDir() / ".cf"}) {
      for (const auto& name : stale) WriteFile(dir / name, "{\"IAMToken\": \"Bearer left-behind\"}");
      for (const auto& name : kept) WriteFile(dir / name, "not ours");
    }
  };
  std::vector<std::string> keptSorted = kept;
  std::sort(keptSorted.begin(), keptSorted.end());
  auto leftovers = [&](const fs::path& dir) {
    std::vector<std::string> out = Named(dir, ".config.json.tmp-");
    for (const auto& name : Named(dir, "config.json.tmp-")) out.push_back(name);
    std::sort(out.begin(), out.end());
    return out;
  };

  plant();
  ::chmod(MainFile().c_str(), 0644);
  ::chmod(CFFile().c_str(), 0644);
  auto r = Nimbra({"config", "--color", "true"});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(leftovers(ConfigDir()), keptSorted);
  EXPECT_EQ(leftovers(ConfigDir() / ".cf"), keptSorted);
  EXPECT_EQ(Mode(MainFile()), 0600u);
  EXPECT_EQ(Mode(CFFile()), 0600u);

  plant();
  r = Nimbra({"logout"});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(leftovers(ConfigDir()), keptSorted);
  EXPECT_EQ(leftovers(ConfigDir() / ".cf"), keptSorted);
}

// Another process keeps the lock: the save waits the configured time, then ends with a clear
// error and changes nothing.
TEST_F(ConfigSavesTest, LockKeptByAnotherProcessIsAClearErrorAfterABoundedWait) {
  ASSERT_EQ(Nimbra({"config", "--locale", "en_US"}).exitStatus, 0);
  const std::string mainBefore = ReadFile(MainFile()), cfBefore = ReadFile(CFFile());
  const std::string lockPath = (ConfigDir() / ".config.json.lock").string();
  auto lock = base::platform::FileLock::Acquire(lockPath, std::chrono::seconds(5));
  ASSERT_TRUE(lock) << lock.error().text;
  auto r = Nimbra({"config", "--locale", "de_DE"}, {{"NIMBRA_CONFIG_LOCK_WAIT", "1"}});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "nimbra: configuration error: lock " + lockPath + ": still held by another process after 1 s\n");
  EXPECT_EQ(ReadFile(MainFile()), mainBefore);
  EXPECT_EQ(ReadFile(CFFile()), cfBefore);
}

}  // namespace
