#include "sdk/configuration/host_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "sdk/configuration/env_vars.h"
#include "support/fake_env.h"
#include "support/files.h"

namespace sdk::configuration {
namespace {

namespace fs = std::filesystem;
using support::FakeEnv;
using support::TempDir;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Every variable the locations read, cleared so the machine's own settings cannot leak in.
void ClearLocationEnv(FakeEnv& env) {
  for (const char* n : {"NIMBRA_CONFIG_HOME", "NIMBRA_HOME", "ZEPHLO_HOME", "HOMEDRIVE", "HOMEPATH", "USERPROFILE"}) {
    env.Set(n, std::nullopt);
  }
}

TEST(EnvTest, FirstNonEmptyNameWins) {
  struct Case {
    std::optional<std::string> current, older;
    std::string want;
  };
  const Case cases[] = {
      {"", "true", "true"},        // empty counts as unset
      {"false", "true", "false"},  // whatever the value, the first non-empty name wins
      {std::nullopt, "x", "x"},   {std::nullopt, std::nullopt, ""}, {"", "", ""},
  };
  for (const auto& c : cases) {
    FakeEnv env;
    env.Set("NIMBRA_TRACE", c.current);
    env.Set("ZEPHLO_TRACE", c.older);
    EXPECT_EQ(EnvTrace.Get(), c.want) << c.current.value_or("<unset>") << "/" << c.older.value_or("<unset>");
  }
}

TEST(EnvTest, SetWritesEveryName) {
  // Set writes the process environment itself (child processes see it); the earlier values are
  // put back afterwards.
  const std::optional<std::string> before[] = {base::platform::ProcessEnvironmentValue("NIMBRA_COLOR"),
                                               base::platform::ProcessEnvironmentValue("ZEPHLO_COLOR")};
  ASSERT_TRUE(EnvColor.Set("false").has_value());
  EXPECT_EQ(Getenv("NIMBRA_COLOR"), "false");
  EXPECT_EQ(Getenv("ZEPHLO_COLOR"), "false");
  int i = 0;
  for (const char* name : {"NIMBRA_COLOR", "ZEPHLO_COLOR"}) {
    const auto& old = before[i++];
    EXPECT_TRUE(old ? base::platform::SetEnv(name, *old).has_value() : base::platform::UnsetEnv(name).has_value());
  }
}

TEST(LocationsTest, ConfigHomeNamesTheDirectoryItself) {
  TempDir tmp;
  FakeEnv env;
  ClearLocationEnv(env);
  env.Set("NIMBRA_CONFIG_HOME", tmp.str("cfg//"));
  env.Set("NIMBRA_HOME", "/somewhere/else");  // no effect when the directory is named
  EXPECT_EQ(ConfigDir(), tmp.str("cfg//"));   // used unchanged
  // Joined with the separator the directory's name already uses: the platform's own for TempDir.
  const fs::path cfg = tmp.path() / "cfg";
  EXPECT_EQ(ConfigFilePath(), (cfg / "config.json").string());
  EXPECT_EQ(PluginDir("ovra"), (cfg / "plugins" / "ovra").string());
  EXPECT_EQ(CFConfigFilePath(), (cfg / ".cf" / "config.json").string());
}

TEST(LocationsTest, DefaultDirectoryUnderHome) {
  TempDir tmp;
  FakeEnv env;
  ClearLocationEnv(env);
  env.Set("NIMBRA_HOME", tmp.str());
  // Neither directory: the older name, even though it does not exist.
  EXPECT_EQ(ConfigDir(), tmp.str(".zephlo"));
  // A plain file named .nimbra counts as existing.
  support::WriteFile(tmp.path() / ".nimbra", "");
  EXPECT_EQ(ConfigDir(), tmp.str(".nimbra"));
  EXPECT_EQ(ConfigFilePath(), (tmp.path() / ".nimbra" / "config.json").string());
}

TEST(LocationsTest, HomeDirectory) {
  struct Case {
    std::optional<std::string> drive, path, profile, home;
    std::string want;
  };
  const Case cases[] = {
      {"C:", "\\Users\\ana", "X", "/h", "C:\\Users\\ana"},
      {"D:", std::nullopt, "X", "/h", "D:"},  // one of the two is enough; USERPROFILE not consulted
      {std::nullopt, std::nullopt, "P", "/h", "P"},
      // HOME counts on POSIX systems only; Windows has the three variables above alone.
      {std::nullopt, std::nullopt, std::nullopt, "/home/ana", kWindows ? "" : "/home/ana"},
  };
  for (const auto& c : cases) {
    FakeEnv env;
    env.Set("HOMEDRIVE", c.drive);
    env.Set("HOMEPATH", c.path);
    env.Set("USERPROFILE", c.profile);
    env.Set("HOME", c.home);
    EXPECT_EQ(UserHomeDir(), c.want);
  }
  if (kWindows) return;
  FakeEnv env;
  for (const char* n : {"HOMEDRIVE", "HOMEPATH", "USERPROFILE", "HOME"}) env.Set(n, std::nullopt);
  EXPECT_FALSE(UserHomeDir().empty()) << "the password database knows the user";
}

}  // namespace
}  // namespace sdk::configuration
