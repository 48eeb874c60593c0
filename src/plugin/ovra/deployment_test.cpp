/*
 * Checks that settings take overrides from an injected reader, not the real process environment,
 * and that BrokerURL then picks the matching address.
 */
#include "plugin/ovra/deployment.h"

#include <gtest/gtest.h>

#include <map>

#include "plugin/ovra/deploy_defaults.h"

namespace ovra {
namespace {

TEST(Deployment, EnvironmentOverridesWhenSetAndNonEmpty) {
  // Covers a set value and an empty one; the staging broker is absent, and both it and the empty
  // one must keep their defaults.
  std::map<std::string, std::string> vars = {{"OVRA_BROKER_URL_PROD", "http://127.0.0.1:1"},
                                             {"OVRA_BROKER_URL_DEV", ""},
                                             {"OVRA_MARKER_CONSOLE_DEV", "c.dev"}};
  auto s = LoadDeploymentSettings([&](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    // nullopt means unset, which differs from a variable set to an empty string.
    if (it == vars.end()) return std::nullopt;
    return it->second;
  });
  EXPECT_EQ(s.BrokerURLProd, "http://127.0.0.1:1");
  EXPECT_EQ(s.BrokerURLDev, ovra::deploy_defaults::kBrokerUrlDev);  // empty: the default stays
  EXPECT_EQ(s.BrokerURLStaging, ovra::deploy_defaults::kBrokerUrlStaging);
  EXPECT_EQ(s.MarkerConsoleDev, "c.dev");
  EXPECT_EQ(s.MarkerPipelineIntegration, ovra::deploy_defaults::kMarkerPipelineIntegration);

  EXPECT_EQ(BrokerURL(s, "dev"), s.BrokerURLDev);
  EXPECT_EQ(BrokerURL(s, "staging"), s.BrokerURLStaging);
  // "Dev" belongs here because BrokerURL does not fold letter case.
  for (const char* other : {"prod", "", "qa", "Dev"}) EXPECT_EQ(BrokerURL(s, other), s.BrokerURLProd) << other;
}

}  // namespace
}  // namespace ovra
