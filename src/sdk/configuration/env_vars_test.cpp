#include "sdk/configuration/env_vars.h"

#include <gtest/gtest.h>

#include "sdk/authentication/iam_auth_repository.h"
#include "sdk/configuration/disk_persistor.h"
#include "sdk/deploy_defaults.h"
#include "support/fake_env.h"

namespace sdk::configuration {
namespace {

// Puts the plug-in prefix back to none when the test ends: it is process-wide.
struct PrefixScope {
  explicit PrefixScope(std::string prefix) { SetSettingPrefix(std::move(prefix)); }
  ~PrefixScope() { SetSettingPrefix(""); }
};

// NIMBRA_<name> is the SDK's setting; a plug-in's own prefix wins when its variable is set and not
// empty, and is never read without that prefix.
TEST(SdkSetting, TheHostsNameThePluginsOwnOverIt) {
  const struct {
    std::string prefix;
    std::optional<std::string> nimbra, own;
    std::optional<std::string> value;
  } cases[] = {
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"", "5", std::nullopt, "5"},
      {"", "", std::nullopt, ""},
      {"", std::nullopt, "7", std::nullopt},  // no prefix given: OVRA_ means nothing to the SDK
      {"OVRA_", std::nullopt, "7", "7"},
      {"OVRA_", "5", "7", "7"},  // both set: the plug-in's name wins
      {"OVRA_", "5", "", "5"},   // an empty value is not a setting
      {"OVRA_", "5", std::nullopt, "5"},
  };
  for (const auto& c : cases) {
    PrefixScope scope(c.prefix);
    support::FakeEnv env{{"NIMBRA_CONFIG_LOCK_WAIT", c.nimbra}, {"OVRA_CONFIG_LOCK_WAIT", c.own}};
    EXPECT_EQ(SdkSetting(kSettingConfigLockWait), c.value)
        << "prefix " << c.prefix << " nimbra " << c.nimbra.value_or("(unset)") << " own " << c.own.value_or("(unset)");
  }
}

// The settings' readers go through SdkSetting.
TEST(SdkSetting, ReadersTakeTheHostsNames) {
  support::FakeEnv env{{"NIMBRA_CONFIG_LOCK_WAIT", "3"},
                       {"OVRA_CONFIG_LOCK_WAIT", "9"},
                       {"NIMBRA_IAM_CLIENT_SECRET", "host-secret"},
                       {"OVRA_IAM_CLIENT_SECRET", "own-secret"}};
  EXPECT_EQ(ConfigLockWait(), std::chrono::seconds(3));
  EXPECT_EQ(authentication::IAMClientSecret(), "host-secret");
  {
    PrefixScope scope("OVRA_");
    EXPECT_EQ(ConfigLockWait(), std::chrono::seconds(9));
    EXPECT_EQ(authentication::IAMClientSecret(), "own-secret");
  }
  env.Set("NIMBRA_IAM_CLIENT_SECRET", std::nullopt);
  EXPECT_EQ(authentication::IAMClientSecret(), deploy_defaults::kIamClientSecret);
}

}  // namespace
}  // namespace sdk::configuration
