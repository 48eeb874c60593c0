/*
 * Picks a broker address by exact, case-sensitive comparison, with production as the fallback.
 */
#include "plugin/ovra/deployment.h"

namespace ovra {
// The result refers into `settings`, which must outlive it.
const std::string& BrokerURL(const DeploymentSettings& settings, std::string_view environment) {
  if (environment == "dev") return settings.BrokerURLDev;
  if (environment == "staging") return settings.BrokerURLStaging;
  return settings.BrokerURLProd;
}

}  // namespace ovra
