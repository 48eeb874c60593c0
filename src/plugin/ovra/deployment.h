// The deployment landscape the plug-in talks to: the toolchain brokers of the three service
// environments and the host-name markers that tell a pipeline's environment from its service URL.
// Each value is compiled in (CMake cache variables of the same name) and overridden at run time by
// the environment variable of the same name when that is set and non-empty.
#pragma once

#include <string>
#include <string_view>

#include "plugin/ovra/env_reader.h"

namespace ovra {

struct DeploymentSettings {
  std::string BrokerURLDev;               // OVRA_BROKER_URL_DEV
  std::string BrokerURLStaging;           // OVRA_BROKER_URL_STAGING
  std::string BrokerURLProd;              // OVRA_BROKER_URL_PROD
  std::string MarkerPipelineDev;          // OVRA_MARKER_PIPELINE_DEV: pipeline service, "dev"
  std::string MarkerPipelineIntegration;  // OVRA_MARKER_PIPELINE_INTEGRATION: pipeline service, "staging"
  std::string MarkerConsoleTest;          // OVRA_MARKER_CONSOLE_TEST: test console, "staging"
  std::string MarkerConsoleDev;           // OVRA_MARKER_CONSOLE_DEV: development console, "dev"
};

// The compiled-in defaults with the overrides that `env` holds: a variable that is set and
// non-empty replaces its default.
DeploymentSettings LoadDeploymentSettings(const EnvReader& env = base::platform::GetEnv);

// The broker base URL of a service environment: "dev" and "staging" their own, anything else
// the production broker.
const std::string& BrokerURL(const DeploymentSettings& settings, std::string_view environment);

}  // namespace ovra
