/*
 * Checks how the context normalises environment names and the exact text of its dump.
 */
#include "plugin/ovra/context.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ovra {
namespace {

TEST(Context, SetEnvNormalises) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"Staging", "staging"}, {"STAGING", "staging"}, {"DeV", "dev"},   {"development", "prod"},
               {"qa", "prod"},         {"", "prod"},           {"prod", "prod"}, {" dev", "prod"}};
  for (const auto& c : cases) {
    // A fresh context for each case shows the environment is empty until SetEnv runs and keeps
    // cases independent.
    Context ctx;
    EXPECT_EQ(ctx.GetEnv(), "");
    ctx.SetEnv(c.in);
    EXPECT_EQ(ctx.GetEnv(), c.want) << c.in;
  }
}

TEST(Context, PrintHasTwoBlanksBeforeEachValue) {
  Context ctx;
  ctx.ToolchainID = "tc";
  ctx.LogicalAppName = "app";
  ctx.BuildNumber = "7";
  ctx.SetEnv("dev");
  std::ostringstream out;
  ctx.Print(out);
  // Compares the whole text, so a changed label, order or blank fails.
  EXPECT_EQ(out.str(), "ToolchainID:  tc\nLogicalAppName:  app\nBuildNumber:  7\nEnvironment:  dev\n");
}

}  // namespace
}  // namespace ovra
