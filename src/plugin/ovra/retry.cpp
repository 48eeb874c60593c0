#include "plugin/ovra/retry.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "base/format.h"
#include "base/platform/file.h"
#include "base/printable.h"
#include "base/strings.h"
#include "base/url.h"
#include "plugin/ovra/progress.h"

namespace ovra {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A whole number of at most `maxDigits` digits, nothing else; nothing otherwise.
std::optional<long long> Digits(std::string_view s, size_t maxDigits) {
  if (s.empty() || s.size() > maxDigits) return std::nullopt;
  long long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// A setting that is a whole number from `low` to `high`; `fallback` when undefined or empty.
base::Result<long long> WholeNumber(const EnvReader& env, const char* name, long long low, long long high,
                                    long long fallback, const char* unit) {
  std::optional<std::string> value = env(name);
  if (!value || value->empty()) return fallback;
  // Leading zeros at any length, as every whole-number setting takes them.
  auto n = base::ParseWholeNumber(*value, static_cast<uint64_t>(high));
  if (!n || static_cast<long long>(*n) < low) {
    return base::Fail(
        base::Format("%s must be a whole number%s from %d to %d, got %s", name, unit, low, high, base::Quote(*value)));
  }
  return static_cast<long long>(*n);
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 429: return "Too Many Requests";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

// Seconds rounded up, as a notice shows a wait: "trying again in 1 s" for 600 ms.
long long ShownSeconds(milliseconds d) { return (d.count() + 999) / 1000; }

int MonthNumber(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (size_t i = 0; i < kMonths.size(); ++i)
    if (kMonths[i] == name) return static_cast<int>(i) + 1;
  return 0;
}

// "hh:mm:ss" as seconds of the day.
std::optional<long long> TimeOfDay(std::string_view s) {
  if (s.size() != 8 || s[2] != ':' || s[5] != ':') return std::nullopt;
  auto h = Digits(s.substr(0, 2), 2), m = Digits(s.substr(3, 2), 2), sec = Digits(s.substr(6, 2), 2);
  if (!h || !m || !sec || *h > 23 || *m > 59 || *sec > 60) return std::nullopt;
  return *h * 3600 + *m * 60 + *sec;
}

// In whole seconds: the clock's own ticks (nanoseconds) end in the year 2262, and a date past
// that would wrap into the past.
std::optional<std::chrono::sys_seconds> DateAt(long long year, int month, long long day, long long secondsOfDay) {
  using namespace std::chrono;
  if (month == 0 || year < 1 || year > 9999) return std::nullopt;
  year_month_day ymd{std::chrono::year(static_cast<int>(year)), std::chrono::month(static_cast<unsigned>(month)),
                     std::chrono::day(static_cast<unsigned>(day))};
  if (!ymd.ok()) return std::nullopt;
  return sys_days(ymd) + seconds(secondsOfDay);
}

// The three date forms HTTP accepts, all in GMT.
std::optional<std::chrono::sys_seconds> ParseHTTPDate(std::string_view v) {
  std::vector<std::string_view> words;
  for (size_t i = 0; i < v.size();) {
    if (v[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = v.find(' ', i);
    if (end == std::string_view::npos) end = v.size();
    words.push_back(v.substr(i, end - i));
    i = end;
  }
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
  if (words.size() == 6 && words[0].size() == 4 && words[0].ends_with(',') && words[5] == "GMT") {
    auto day = Digits(words[1], 2);
    auto year = Digits(words[3], 4);
    auto time = TimeOfDay(words[4]);
    if (day && year && words[3].size() == 4 && time) return DateAt(*year, MonthNumber(words[2]), *day, *time);
    return std::nullopt;
  }
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT" (a two-digit year within 50 years of now, here the
  // years 1970 to 2069).
  if (words.size() == 4 && words[0].ends_with(',') && words[3] == "GMT" && words[1].size() == 9 && words[1][2] == '-' &&
      words[1][6] == '-') {
    auto day = Digits(words[1].substr(0, 2), 2);
    auto year = Digits(words[1].substr(7, 2), 2);
    auto time = TimeOfDay(words[2]);
    if (day && year && time)
      return DateAt(*year < 70 ? 2000 + *year : 1900 + *year, MonthNumber(words[1].substr(3, 3)), *day, *time);
    return std::nullopt;
  }
  // asctime: "Sun Nov  6 08:49:37 1994"
  if (words.size() == 5 && words[0].size() == 3 && !words[0].ends_with(',')) {
    auto day = Digits(words[2], 2);
    auto time = TimeOfDay(words[3]);
    auto year = Digits(words[4], 4);
    if (day && time && year && words[4].size() == 4) return DateAt(*year, MonthNumber(words[1]), *day, *time);
  }
  return std::nullopt;
}

}  // namespace

base::Result<RetrySettings> ReadRetrySettings(const EnvReader& env) {
  RetrySettings settings;
  auto retries = WholeNumber(env, kRetriesVariable, 0, kMaxRetries, 0, "");
  if (!retries) return std::unexpected(retries.error());
  auto budget =
      WholeNumber(env, kRetryBudgetVariable, 0, kMaxRetryBudgetSeconds, kDefaultRetryBudget.count(), " of seconds");
  if (!budget) return std::unexpected(budget.error());
  settings.retries = static_cast<int>(*retries);
  settings.budget = seconds(*budget);
  return settings;
}

std::optional<std::string> RetryReason(Effect effect, const HTTPResult& r) {
  if (r.Err) {
    if (r.Err->Is(kBodySourceChanged)) return std::nullopt;  // cut off on purpose: never again
    if (r.Err->Is(base::http::kNotSent)) return "the service could not be reached";
    if (effect == Effect::kQuery && r.Err->Is(base::http::kNoStatusLine))
      return "the connection was lost before the answer";
    if (effect == Effect::kQuery && r.Err->Is(base::http::kCutShort)) return "the answer was cut short";
    return std::nullopt;  // TLS, a time-out, a URL that does not parse, ...
  }
  if (effect != Effect::kQuery) return std::nullopt;
  switch (r.StatusCode) {
    case 429:
    case 502:
    case 503:
    case 504: return std::to_string(r.StatusCode) + " " + ReasonPhrase(r.StatusCode);
    default: return std::nullopt;
  }
}

std::optional<seconds> ParseRetryAfter(std::string_view value, std::chrono::system_clock::time_point now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  if (value.find_first_not_of("0123456789") == std::string_view::npos) {
    // Anything longer than nine digits is longer than any budget: kept as a very long wait.
    if (value.size() > 9) return seconds(999'999'999);
    return seconds(*Digits(value, 9));
  }
  auto date = ParseHTTPDate(value);
  if (!date) return std::nullopt;
  // Rounded up: a date is a moment not to come back before. Counted in seconds, so that a date
  // in the far future stays one.
  const auto nowSeconds = std::chrono::floor<seconds>(now);
  if (*date <= nowSeconds) return seconds(0);
  return *date - nowSeconds;
}

std::string ShownURL(std::string_view url) {
  auto parsed = base::url::Parse(url);
  if (!parsed) return base::Printable(url.substr(0, url.find_first_of("?#")));
  parsed->User.reset();
  parsed->RawQuery.clear();
  parsed->ForceQuery = false;
  parsed->Fragment.clear();
  parsed->RawFragment.clear();
  return base::Printable(parsed->String());
}

RetryPolicy::RetryPolicy(RetrySettings settings, Hooks hooks)
    : settings_(settings),
      hooks_(std::move(hooks)),
      clock_(hooks_.clock ? *hooks_.clock : base::platform::RealClock()),
      random_(std::random_device{}()) {
  if (!hooks_.wallClock) hooks_.wallClock = [] { return std::chrono::system_clock::now(); };
  if (!hooks_.notice) {
    hooks_.notice = [this](const std::string& line) {
      static std::mutex mu;
      std::lock_guard<std::mutex> lock(mu);
      if (ProgressLine* progress = progress_.load()) progress->Clear();
      std::fflush(stdout);
      base::OutputFile::StandardError().WriteAll(line + "\n");
    };
  }
}

milliseconds RetryPolicy::Reserve(milliseconds wanted, bool shorten, milliseconds& left) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto now = clock_.now();
  // Only the part of a wait that no earlier wait covers is new waiting for the command, so waits
  // that overlap in time (concurrent uploads) count once.
  const auto covered =
      waitingUntil_ > now ? std::chrono::duration_cast<milliseconds>(waitingUntil_ - now) : milliseconds(0);
  left = covered + std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(settings_.budget) - spent_);
  milliseconds wait = wanted;
  if (wait > left) {
    if (!shorten) return milliseconds(-1);
    wait = left;
  }
  if (wait <= milliseconds(0) && wanted > milliseconds(0)) return milliseconds(-1);
  if (wait > covered) spent_ += wait - covered;
  waitingUntil_ = std::max(waitingUntil_, now + wait);
  return wait;
}

milliseconds RetryPolicy::Backoff(int retry) {
  // 1 s, 2 s, 4 s ... up to 30 s, each taken anywhere in its upper half so that clients that
  // failed together do not come back together.
  milliseconds full = kMaxBackoff;
  if (retry <= 5) full = std::min<milliseconds>(kMaxBackoff, kFirstBackoff * (1LL << (retry - 1)));
  double r;
  if (hooks_.random) {
    r = hooks_.random();
  } else {
    std::lock_guard<std::mutex> lock(mu_);
    r = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
  }
  r = std::clamp(r, 0.0, 1.0);
  return milliseconds(full.count() / 2 + static_cast<long long>(static_cast<double>(full.count() / 2) * r));
}

HTTPResult RetryPolicy::Send(Effect effect, std::string_view method, std::string_view url,
                             const std::function<HTTPResult()>& attempt,
                             std::optional<std::chrono::steady_clock::time_point> deadline) {
  const int attempts = settings_.retries + 1;
  for (int n = 1;; ++n) {
    HTTPResult r = attempt();
    if (n == attempts) return r;
    auto reason = RetryReason(effect, r);
    if (!reason) return r;
    const std::string head = base::Format("ovra: %s %s: %s", method, ShownURL(url), *reason);

    std::optional<seconds> asked;
    if (!r.Err && !r.RetryAfter.empty()) asked = ParseRetryAfter(r.RetryAfter, hooks_.wallClock());
    const milliseconds wanted = asked ? milliseconds(*asked) : Backoff(n);
    // The caller's own limit comes first: a wait that would end past it is not taken.
    // Compared as a span: a wait of centuries added to the clock would wrap.
    if (deadline && wanted >= std::chrono::duration_cast<milliseconds>(*deadline - clock_.now())) return r;
    milliseconds left{0};
    // A wait the service asks for is taken whole or not at all; a back-off is cut to what is left.
    const milliseconds wait = Reserve(wanted, !asked, left);
    if (wait < milliseconds(0)) {
      if (asked) {
        hooks_.notice(
            base::Format("%s; the service asked to wait %d s, more than the %d s left of %s; not trying again", head,
                         static_cast<long long>(asked->count()), left.count() / 1000, kRetryBudgetVariable));
      } else {
        hooks_.notice(base::Format("%s; the %d s of %s are spent; not trying again", head,
                                   static_cast<long long>(settings_.budget.count()), kRetryBudgetVariable));
      }
      return r;
    }
    hooks_.notice(base::Format("%s; trying again in %d s (%d of %d)", head, ShownSeconds(wait), n, settings_.retries));
    clock_.sleep_for(wait);
  }
}

HTTPResult SendWithRetries(const Context& ctx, Effect effect, std::string_view method, std::string_view url,
                           std::string_view authorization, base::http::Body body, base::http::Client& client,
                           sdk::trace::Printer* trace) {
  if (!ctx.Retry || ctx.Retry->settings().retries == 0)
    return HTTPRequest(ctx, method, url, authorization, std::move(body), client, trace, DecodeFirstObject, effect);
  // Every attempt sends the same bytes: a body in memory is copied, a streamed one opened anew.
  return ctx.Retry->Send(effect, method, url, [&] {
    return HTTPRequest(ctx, method, url, authorization, body, client, trace, DecodeFirstObject, effect);
  });
}

}  // namespace ovra
