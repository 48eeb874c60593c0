// Service discovery: asks the toolchain broker of the run's service environment for the
// toolchain's endpoints and stores them in the run context.
#pragma once

#include "base/http/client.h"
#include "base/result.h"
#include "plugin/ovra/context.h"
#include "plugin/ovra/deployment.h"

namespace ovra {

// The kind of GetOvralynServerDetails's error when no answer settled anything: the request could
// be made but no answer came (not reached, timed out, cut short, TLS failed, a redirect refused),
// or the broker answered with a 5xx. Asking again later may help. A 401, a 403, another status, a
// malformed answer or a broker URL that cannot be fetched has no kind: asking again will not help.
inline constexpr base::ErrorKind kBrokerUnanswered{"the broker could not be asked"};

// Needs environment, ToolchainID, IamToken and ContextTrace of `ctx`. Sends one GET to the
// environment's broker + "/globalauth/toolchainids/" + the toolchain (escaped as one path
// segment, so an identifier cannot reach another broker path; ordinary identifiers are sent
// unchanged). On a 200 answer whose "service_urls" object holds the six texts "dlms",
// "gateservice", "lyrabroker", "cfapi", "controlcenter" and "envid", fills the six URL fields and
// EnvID. Every other outcome is an error whose text the user sees after "ovra: Failed: ", and
// leaves `ctx` unchanged: the transport's text, the 401 and 403 texts, "response code: <code>body:
// <notation>" (the whole decoded answer), or a description of a malformed 200 answer. The error
// has the kind kBrokerUnanswered when the broker could not be asked; every other error has none.
base::Result<> GetOvralynServerDetails(Context& ctx, const DeploymentSettings& settings = LoadDeploymentSettings(),
                                       base::http::Client& client = base::http::ProcessClient());

}  // namespace ovra
