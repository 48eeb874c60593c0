#include "plugin/ovra/deployment.h"

#include <optional>

#include "plugin/ovra/deploy_defaults.h"

namespace ovra {
namespace {

// A text setting: its value when defined and non-empty, else the compiled-in default.
std::string Text(const EnvReader& env, std::string_view name, const char* compiledIn) {
  std::optional<std::string> v = env(name);
  if (v && !v->empty()) return *v;
  return compiledIn;
}

}  // namespace

DeploymentSettings LoadDeploymentSettings(const EnvReader& env) {
  namespace d = ovra::deploy_defaults;
  return DeploymentSettings{
      .BrokerURLDev = Text(env, "OVRA_BROKER_URL_DEV", d::kBrokerUrlDev),
      .BrokerURLStaging = Text(env, "OVRA_BROKER_URL_STAGING", d::kBrokerUrlStaging),
      .BrokerURLProd = Text(env, "OVRA_BROKER_URL_PROD", d::kBrokerUrlProd),
      .MarkerPipelineDev = Text(env, "OVRA_MARKER_PIPELINE_DEV", d::kMarkerPipelineDev),
      .MarkerPipelineIntegration = Text(env, "OVRA_MARKER_PIPELINE_INTEGRATION", d::kMarkerPipelineIntegration),
      .MarkerConsoleTest = Text(env, "OVRA_MARKER_CONSOLE_TEST", d::kMarkerConsoleTest),
      .MarkerConsoleDev = Text(env, "OVRA_MARKER_CONSOLE_DEV", d::kMarkerConsoleDev),
  };
}

// The result refers into `settings`, which must outlive it.
const std::string& BrokerURL(const DeploymentSettings& settings, std::string_view environment) {
  if (environment == "dev") return settings.BrokerURLDev;
  if (environment == "staging") return settings.BrokerURLStaging;
  return settings.BrokerURLProd;
}

}  // namespace ovra
