// The pipeline environment of a command run: variables that must not be present, the toolchain
// and service environment the records belong to, the required options of a command, and the link
// to the pipeline job that build and deployment records carry.
//
// "Present" means defined, even with an empty value; "set" means defined and non-empty. Values
// are used exactly as found.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "plugin/ovra/context.h"
#include "plugin/ovra/env_reader.h"
#include "sdk/cli/app.h"

namespace ovra {

// No error when OVRA_NO_AUTO is present; else the error "LOGICAL_APP_NAME" or "BUILD_PREFIX" for
// the first of these that is present. Does not touch any context.
base::Result<> ProhibitEnvironmentVariables(const Context& ctx, const EnvReader& env = base::platform::GetEnv);

// Sets the context's environment from NIMBRA_DEVOPS_ENV, refined by the deployment markers found
// in KVD_URL (later markers win), and ToolchainID from TOOLCHAIN_ID or, inside a pipeline (KVD_URL
// set), PIPELINE_TOOLCHAIN_ID. Returns the error "PIPELINE_TOOLCHAIN_ID" (inside a pipeline) or
// "TOOLCHAIN_ID" (outside) when no toolchain is found; the environment is set either way.
base::Result<> ValidateEnvironmentVariables(Context& ctx, const EnvReader& env = base::platform::GetEnv);

// Checks that every text option named in `names` (long names, in the caller's order) has a
// non-empty value. The error names the first one without: "ovra: <name> flag not specified".
base::Result<> ValidateArgs(const std::vector<std::string>& names, const sdk::cli::FlagView& flags);

// The link to the pipeline job: the "joburl" option when given; else, when KVD_URL, PIPELINE_ID,
// PIPELINE_STAGE_ID and KVD_JOB_ID are all set, a console link built from the scheme and host of
// ctx.ControlCenterURL and ctx.EnvID (the long form with the stage execution and task when
// TASK_ID is set); else "". An unparsable ControlCenterURL gives "" and one trace line. Never
// changes the context.
std::string GetJobUrl(const sdk::cli::FlagView& flags, const Context& ctx,
                      const EnvReader& env = base::platform::GetEnv);

}  // namespace ovra
