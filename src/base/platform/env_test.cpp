#include "base/platform/env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace base::platform {
namespace {

TEST(EnvTest, ScopedReaderReplacesTheProcessEnvironmentForItsScope) {
  ASSERT_TRUE(SetEnv("OVRA_ENV_TEST_VALUE", ""));
  EXPECT_EQ(GetEnv("OVRA_ENV_TEST_VALUE"), std::optional<std::string>("")) << "defined but empty";
  EXPECT_EQ(GetEnv("OVRA_ENV_TEST_UNDEFINED"), std::nullopt);
  {
    ScopedEnvReader outer([](std::string_view name) -> std::optional<std::string> {
      if (name == "OVRA_ENV_TEST_UNDEFINED") return "outer";
      return std::nullopt;
    });
    EXPECT_EQ(GetEnvOrEmpty("OVRA_ENV_TEST_UNDEFINED"), "outer");
    // A reader's nullopt is final: GetEnv does not fall back to the process, where this variable
    // is defined.
    EXPECT_EQ(GetEnv("OVRA_ENV_TEST_VALUE"), std::nullopt) << "the reader answers, not the process";
    {
      ScopedEnvReader inner([](std::string_view) { return std::optional<std::string>("inner"); });
      EXPECT_EQ(GetEnvOrEmpty("OVRA_ENV_TEST_UNDEFINED"), "inner");
    }
    EXPECT_EQ(GetEnvOrEmpty("OVRA_ENV_TEST_UNDEFINED"), "outer");
    // ProcessEnvironmentValue bypasses the reader that is still alive here.
    EXPECT_EQ(ProcessEnvironmentValue("OVRA_ENV_TEST_VALUE"), std::optional<std::string>(""));
  }
  // With both readers gone, GetEnv asks the process again.
  EXPECT_EQ(GetEnv("OVRA_ENV_TEST_UNDEFINED"), std::nullopt);
  EXPECT_TRUE(UnsetEnv("OVRA_ENV_TEST_VALUE"));
  EXPECT_EQ(ProcessEnvironmentValue("OVRA_ENV_TEST_VALUE"), std::nullopt);
}

}  // namespace
}  // namespace base::platform
