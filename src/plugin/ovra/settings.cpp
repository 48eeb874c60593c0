#include "plugin/ovra/settings.h"

#include <array>
#include <optional>
#include <string>

#include "base/format.h"
#include "base/strings.h"
#include "plugin/ovra/deploy_defaults.h"
#include "plugin/ovra/retry.h"
#include "plugin/ovra/sonarqube.h"

namespace ovra::settings {
namespace {

constexpr std::array<std::string_view, 20> kNames = {
    kUploadConcurrency,
    kMaxResultFileBytes,
    kFailOnError,
    kNoAuto,
    kDryRun,
    kReportFile,
    kRetriesVariable,
    kRetryBudgetVariable,
    kSonarqubeWaitVariable,
    "OVRA_BROKER_URL_DEV",
    "OVRA_BROKER_URL_STAGING",
    "OVRA_BROKER_URL_PROD",
    "OVRA_MARKER_PIPELINE_DEV",
    "OVRA_MARKER_PIPELINE_INTEGRATION",
    "OVRA_MARKER_CONSOLE_TEST",
    "OVRA_MARKER_CONSOLE_DEV",
    // Read by the SDK itself.
    kConfigLockWait,
    "OVRA_EAST_ASIAN_WIDTH",
    "OVRA_IAM_CLIENT_SECRET",
    "OVRA_PLUGIN_REPO_URL",
};

// A whole-number setting: nullopt when undefined or empty (the caller's default applies), the
// value when it is digits only within [min, max], else the error `refusal` completed with the
// value found.
base::Result<std::optional<uint64_t>> WholeNumber(const EnvReader& env, const char* name, uint64_t min, uint64_t max,
                                                  const std::string& bounds) {
  std::optional<std::string> value = env(name);
  // A success without a value, not an error: the outer Result is good and the optional inside it
  // is empty.
  if (!value || value->empty()) return std::nullopt;
  std::optional<uint64_t> n = base::ParseWholeNumber(*value, max);
  // The upper bound was handed to the parser, so only the lower one is left to check: "0" parses
  // but is refused where min is 1.
  if (!n || *n < min) {
    return base::Fail(base::Format("%s must be a whole number %s, got %s", name, bounds, base::Quote(*value)));
  }
  return n;
}

}  // namespace

// The array has static storage, so the span stays valid for the whole run.
std::span<const std::string_view> Names() { return kNames; }

base::Result<int> UploadConcurrency(const EnvReader& env) {
  auto n = WholeNumber(env, kUploadConcurrency, 1, kMaxUploadConcurrency,
                       base::Format("from 1 to %d", kMaxUploadConcurrency));
  if (!n) return std::unexpected(n.error());
  // `*n` is the optional and `**n` the number; the cast cannot overflow because the value is at
  // most 16.
  return n->has_value() ? static_cast<int>(**n) : 1;
}

base::Result<uint64_t> MaxResultFileBytes(const EnvReader& env) {
  // UINT64_MAX as the bound leaves the 64-bit type as the only upper limit.
  auto n = WholeNumber(env, kMaxResultFileBytes, 1, UINT64_MAX, "of bytes from 1 up");
  if (!n) return std::unexpected(n.error());
  return n->value_or(deploy_defaults::kMaxResultFileBytes);
}

base::Result<std::chrono::seconds> ConfigLockWait(const EnvReader& env) {
  auto n = WholeNumber(env, kConfigLockWait, 0, 3600, "of seconds from 0 to 3600");
  if (!n) return std::unexpected(n.error());
  return std::chrono::seconds(n->value_or(10));
}

bool FailOnError(const EnvReader& env) {
  // Letter case is folded but nothing is trimmed or parsed, so " true" and "01" are off.
  std::string value = base::AsciiLower(env(kFailOnError).value_or(""));
  return value == "true" || value == "1";
}

base::Result<bool> DryRun(const EnvReader& env) {
  const std::optional<std::string> value = env(kDryRun);
  const std::string lower = base::AsciiLower(value.value_or(""));
  if (lower == "true" || lower == "1") return true;
  if (lower.empty() || lower == "false" || lower == "0") return false;
  return base::Fail(base::Format("%s must be true, false, 1 or 0, got %s", kDryRun, base::Quote(*value)));
}

std::string ReportFile(const EnvReader& env) { return env(kReportFile).value_or(""); }

// Presence alone counts: OVRA_NO_AUTO=0 switches it on too.
bool NoAuto(const EnvReader& env) { return env(kNoAuto).has_value(); }

base::Result<> CheckAll(const EnvReader& env) {
  if (auto r = UploadConcurrency(env); !r) return std::unexpected(r.error());
  if (auto r = MaxResultFileBytes(env); !r) return std::unexpected(r.error());
  if (auto r = ConfigLockWait(env); !r) return std::unexpected(r.error());
  if (auto r = ReadRetrySettings(env); !r) return std::unexpected(r.error());
  if (auto r = SonarqubeWait(env); !r) return std::unexpected(r.error());
  if (auto r = DryRun(env); !r) return std::unexpected(r.error());
  return {};
}

}  // namespace ovra::settings
