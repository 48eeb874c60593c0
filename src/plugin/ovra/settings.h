// Every OVRA_* environment variable the plug-in reads, read here: its name, its bounds, its default
// and the text that refuses a bad value. The retry settings (plugin/ovra/retry.h) and the
// SonarQube wait (plugin/ovra/sonarqube.h) are read beside the code they govern and checked here
// with the others. The SDK reads the few
// that belong to it (OVRA_CONFIG_LOCK_WAIT, OVRA_EAST_ASIAN_WIDTH, OVRA_IAM_CLIENT_SECRET,
// OVRA_PLUGIN_REPO_URL) itself, because it cannot depend on the plug-in: under the host's names
// (NIMBRA_CONFIG_LOCK_WAIT, ...), with these as ovra's own names that win when set (main.cpp gives
// the SDK the prefix). They are listed here too, and the bounded one among them is checked here,
// so a bad value stops this plug-in the same way as any other.
//
// A bounded setting (a whole number) that is undefined or empty takes its default. Any other
// value must be decimal digits only (leading zeros allowed) within the bounds; CheckAll refuses
// the first that is not, before the run makes its first request.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"
#include "plugin/ovra/env_reader.h"

namespace ovra::settings {

inline constexpr const char* kUploadConcurrency = "OVRA_UPLOAD_CONCURRENCY";
inline constexpr const char* kMaxResultFileBytes = "OVRA_MAX_RESULT_FILE_BYTES";
inline constexpr const char* kConfigLockWait = "OVRA_CONFIG_LOCK_WAIT";
inline constexpr const char* kFailOnError = "OVRA_FAIL_ON_ERROR";
inline constexpr const char* kNoAuto = "OVRA_NO_AUTO";
inline constexpr const char* kDryRun = "OVRA_DRY_RUN";
inline constexpr const char* kReportFile = "OVRA_REPORT_FILE";

inline constexpr int kMaxUploadConcurrency = 16;

// The names of every OVRA_* variable the plug-in or the SDK under it reads, in no particular
// order. The README's settings tables list exactly these.
std::span<const std::string_view> Names();

// The uploads publishtestrecord keeps in flight: 1 to 16, default 1.
// Error: "OVRA_UPLOAD_CONCURRENCY must be a whole number from 1 to 16, got "VALUE"".
base::Result<int> UploadConcurrency(const EnvReader& env = base::platform::GetEnv);

// The largest result file publishtestrecord reads, in bytes: from 1 up, default the compiled-in
// limit (2 GiB). Error: "OVRA_MAX_RESULT_FILE_BYTES must be a whole number of bytes from 1 up, got
// "VALUE"".
base::Result<uint64_t> MaxResultFileBytes(const EnvReader& env = base::platform::GetEnv);

// How long a save of the host's files waits for another process's lock: 0 to 3600 seconds,
// default 10. The SDK applies the same rule (sdk/configuration/disk_persistor.h).
// Error: "OVRA_CONFIG_LOCK_WAIT must be a whole number of seconds from 0 to 3600, got "VALUE"".
base::Result<std::chrono::seconds> ConfigLockWait(const EnvReader& env = base::platform::GetEnv);

// Whether OVRA_FAIL_ON_ERROR asks for the strict exit status: "true" or "1" in any letter case.
// Any other value, or none, is off; no value is refused.
bool FailOnError(const EnvReader& env = base::platform::GetEnv);

// Whether OVRA_DRY_RUN asks for a run that sends no POST: "true" or "1" on, "false", "0", empty or
// undefined off, in any letter case. Error for any other value:
// "OVRA_DRY_RUN must be true, false, 1 or 0, got "VALUE"".
base::Result<bool> DryRun(const EnvReader& env = base::platform::GetEnv);

// The file OVRA_REPORT_FILE names for the run's report line; "" (undefined or empty): none.
std::string ReportFile(const EnvReader& env = base::platform::GetEnv);

// Whether OVRA_NO_AUTO is present (defined, even empty).
bool NoAuto(const EnvReader& env = base::platform::GetEnv);

// Every bounded setting above and OVRA_DRY_RUN, in a fixed order; the first one with an unusable value as its
// error. Called once before a command runs.
base::Result<> CheckAll(const EnvReader& env = base::platform::GetEnv);

}  // namespace ovra::settings
