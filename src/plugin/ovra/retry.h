// Sending a request again on a bad network day (OVRA_RETRIES, off unless set): which failures
// allow another try, how long to wait before it, and the one budget of waiting that all requests
// of a command share.
//
// A request is sent again only when that cannot store anything twice: any request that never
// reached the service, and a query (never a record) answered 429, 502, 503 or 504, cut off
// before the status line of its answer, or answered with a body cut short. The records the commands send have no idempotency key, so
// a record that may have arrived is never repeated. A wait honours Retry-After when it fits the
// budget and otherwise backs off exponentially with jitter; each wait is announced by one line on
// standard error, so standard output stays what a run without trouble prints.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "base/http/client.h"
#include "base/platform/clock.h"
#include "base/result.h"
#include "plugin/ovra/context.h"
#include "plugin/ovra/env_reader.h"
#include "plugin/ovra/http_request.h"
#include "plugin/ovra/progress.h"
#include "sdk/trace/logger.h"

namespace ovra {

inline constexpr const char* kRetriesVariable = "OVRA_RETRIES";
inline constexpr const char* kRetryBudgetVariable = "OVRA_RETRY_BUDGET";
inline constexpr int kMaxRetries = 10;
inline constexpr int kMaxRetryBudgetSeconds = 3600;
inline constexpr std::chrono::seconds kDefaultRetryBudget{60};
// The back-off: the first wait, and the longest.
inline constexpr std::chrono::seconds kFirstBackoff{1};
inline constexpr std::chrono::seconds kMaxBackoff{30};

struct RetrySettings {
  int retries = 0;  // tries after the first; 0: every request is made once
  std::chrono::seconds budget = kDefaultRetryBudget;
};

// OVRA_RETRIES (a whole number from 0 to 10; undefined or empty: 0) and OVRA_RETRY_BUDGET (whole
// seconds from 0 to 3600; undefined or empty: 60). The error text names the variable, the
// accepted range and the value found.
base::Result<RetrySettings> ReadRetrySettings(const EnvReader& env = base::GetEnv);

// The kind of error a streamed request body fails with when what it is read from (a result file)
// changed while it was sent: the transport closes the connection before the body is complete, so
// the service stores nothing, and another try would send something other than what was checked.
// Never sent again, whatever the effect.
inline constexpr base::ErrorKind kBodySourceChanged{"the body's source changed while it was sent"};

// Why the failed attempt `r` may be sent again, in words for the notice ("503 Service
// Unavailable", "the service could not be reached"); nothing when it may not. Decided by the
// transport error's kind (base/http/client.h) and the status alone, never by texts.
std::optional<std::string> RetryReason(Effect effect, const HTTPResult& r);

// The wait a Retry-After value asks for: delta-seconds, or an HTTP date (IMF-fixdate, or the
// obsolete RFC 850 and asctime forms) taken against `now` (a date in the past asks for no wait).
// Nothing when the value is neither.
std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view value, std::chrono::system_clock::time_point now);

// `url` as a notice shows it: without user information, query or fragment.
std::string ShownURL(std::string_view url);

// The retry state of one command run. Thread-safe: the workers of concurrent uploads share it,
// each retrying its own request.
class RetryPolicy {
 public:
  // The policy's contacts with the world, replaceable in tests; empty members are the real ones.
  struct Hooks {
    // The clock the waits and the budget are measured on, and slept on; null: the real one.
    base::platform::Clock* clock;
    std::function<std::chrono::system_clock::time_point()> wallClock;  // for HTTP dates
    // A number in [0, 1) for the jitter.
    std::function<double()> random;
    // One notice line without its line end; the real one clears the progress line (when one is
    // shown, see ShowNoticesAbove) and writes the line to standard error in one piece.
    std::function<void(const std::string&)> notice;
  };

  explicit RetryPolicy(RetrySettings settings, Hooks hooks = {});

  // The command's progress line, cleared before a notice is written so that the notice stands on
  // a line of its own; null: none. The line must outlive the requests sent meanwhile.
  void ShowNoticesAbove(ProgressLine* line) { progress_ = line; }

  const RetrySettings& settings() const { return settings_; }

  // Runs `attempt` and, while RetryReason allows it, tries are left and the wait fits both the
  // budget and `deadline` (when given, on the policy's clock), announces the wait, sleeps and runs it
  // again. Returns the last attempt's result. `method` and `url` name the request in the notices.
  HTTPResult Send(Effect effect, std::string_view method, std::string_view url,
                  const std::function<HTTPResult()>& attempt,
                  std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

 private:
  // Books a wait of `wanted` from now against the budget and returns it, cut to what is left when
  // `shorten`; -1 ms, booking nothing, when it does not fit (or nothing is left). `left` is set
  // to the waiting the budget still allowed.
  std::chrono::milliseconds Reserve(std::chrono::milliseconds wanted, bool shorten, std::chrono::milliseconds& left);
  // The back-off before retry number `retry` (1 for the first).
  std::chrono::milliseconds Backoff(int retry);

  RetrySettings settings_;
  Hooks hooks_;
  base::platform::Clock& clock_;
  std::mutex mu_;
  std::chrono::milliseconds spent_{0};
  std::chrono::steady_clock::time_point waitingUntil_{};
  std::mt19937 random_;
  std::atomic<ProgressLine*> progress_{nullptr};
};

// HTTPRequest, sent again as ctx.Retry allows (once when ctx.Retry is null or allows no
// retries, exactly as HTTPRequest). Each attempt is traced as its own request.
HTTPResult SendWithRetries(const Context& ctx, Effect effect, std::string_view method, std::string_view url,
                           std::string_view authorization, base::http::Body body = {},
                           base::http::Client& client = base::http::ProcessClient(),
                           sdk::trace::Printer* trace = nullptr);

}  // namespace ovra
