#include "plugin/ovra/retry.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ovra {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Undefined and empty both give the defaults, 0 retries and 60 s. The whole error text is
// compared, so rewording a refusal breaks this test.
TEST(RetryTest, SettingsAreReadOrRefusedWithTheRange) {
  // wantRetries and wantBudget are not looked at when wantError is set; the zeros in those rows
  // are fillers.
  struct Case {
    std::optional<std::string> retries, budget;
    int wantRetries;
    long long wantBudget;
    std::string wantError;  // "" when accepted
  };
  // Each refused row appends the offending value in quotes, just as it was found, blanks and signs
  // included.
  const std::string retriesRange = "OVRA_RETRIES must be a whole number from 0 to 10, got ";
  const std::string budgetRange = "OVRA_RETRY_BUDGET must be a whole number of seconds from 0 to 3600, got ";
  // "007" must read as decimal 7, and the twenty-digit value must be refused, not wrapped round
  // into the range. The budget rows carry a valid "2" for the retries, so the error can come from
  // the budget alone.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, 0, 60, ""},
      {"", "", 0, 60, ""},
      {"0", std::nullopt, 0, 60, ""},
      {"3", "5", 3, 5, ""},
      {"10", "0", 10, 0, ""},
      {"007", "3600", 7, 3600, ""},
      {"11", std::nullopt, 0, 0, retriesRange + "\"11\""},
      {"-1", std::nullopt, 0, 0, retriesRange + "\"-1\""},
      {"+1", std::nullopt, 0, 0, retriesRange + "\"+1\""},
      {" 3", std::nullopt, 0, 0, retriesRange + "\" 3\""},
      {"2.0", std::nullopt, 0, 0, retriesRange + "\"2.0\""},
      {"three", std::nullopt, 0, 0, retriesRange + "\"three\""},
      {"99999999999999999999", std::nullopt, 0, 0, retriesRange + "\"99999999999999999999\""},
      {"2", "3601", 0, 0, budgetRange + "\"3601\""},
      {"2", "60s", 0, 0, budgetRange + "\"60s\""},
      {"2", "-5", 0, 0, budgetRange + "\"-5\""},
      {"2", "1e3", 0, 0, budgetRange + "\"1e3\""},
  };
  for (const Case& c : cases) {
    // "<unset>" keeps an undefined variable apart from an empty one in the trace.
    SCOPED_TRACE(c.retries.value_or("<unset>") + " / " + c.budget.value_or("<unset>"));
    std::map<std::string, std::optional<std::string>> vars = {{kRetriesVariable, c.retries},
                                                              {kRetryBudgetVariable, c.budget}};
    // Indexing the map with a name it does not hold inserts an empty optional, so any further
    // variable the reader asked for would look undefined.
    auto got = ReadRetrySettings([&](std::string_view name) { return vars[std::string(name)]; });
    if (!c.wantError.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text, c.wantError);
      // A refused case has no settings to compare, so the value checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->retries, c.wantRetries);
    EXPECT_EQ(got->budget, seconds(c.wantBudget));
  }
}

// An answer that did arrive: no transport error and an empty JSON object as body. The default
// empty retryAfter parses to no wait, which leaves the policy to its own back-off.
HTTPResult Status(int status, std::string retryAfter = "") {
  return HTTPResult{status, base::json::Value::object(), std::nullopt, std::move(retryAfter)};
}

// A request that ended without an answer. The kind is passed by pointer so that null can build an
// error with no kind at all; the status code keeps its default, which the sending table expects to
// be 0.
HTTPResult Failure(const base::ErrorKind* kind) {
  HTTPResult r;
  r.Err = kind ? base::Error("GET \"http://h/x\": it failed", *kind) : base::Error("GET \"http://h/x\": it failed");
  return r;
}

// Only what cannot store a record twice is sent again: a request that never left, and a query
// that was turned away or cut off before its answer.
TEST(RetryTest, OnlyFailuresThatAreSafeToRepeatAreRetried) {
  struct Case {
    std::string name;
    HTTPResult result;
    std::optional<std::string> query, record;  // the reason for each effect, nothing: not retried
  };
  const std::string notReached = "the service could not be reached";
  const std::vector<Case> cases = {
      {"429", Status(429), "429 Too Many Requests", std::nullopt},
      {"502", Status(502), "502 Bad Gateway", std::nullopt},
      {"503", Status(503), "503 Service Unavailable", std::nullopt},
      {"504", Status(504), "504 Gateway Timeout", std::nullopt},
      {"500", Status(500), std::nullopt, std::nullopt},
      {"501", Status(501), std::nullopt, std::nullopt},
      {"404", Status(404), std::nullopt, std::nullopt},
      {"408", Status(408), std::nullopt, std::nullopt},
      {"200", Status(200), std::nullopt, std::nullopt},
      {"not sent", Failure(&base::http::kNotSent), notReached, notReached},
      {"lost before the status line", Failure(&base::http::kNoStatusLine), "the connection was lost before the answer",
       std::nullopt},
      {"TLS", Failure(&base::http::kTls), std::nullopt, std::nullopt},
      {"a body whose file changed while it was sent", Failure(&kBodySourceChanged), std::nullopt, std::nullopt},
      {"any other transport error (a time-out)", Failure(nullptr), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RetryReason(Effect::kQuery, c.result), c.query);
    EXPECT_EQ(RetryReason(Effect::kRecord, c.result), c.record);
  }
}

TEST(RetryTest, RetryAfterIsSecondsOrAnHTTPDate) {
  // 1994-11-06 08:49:07 UTC
  const auto now = std::chrono::system_clock::time_point(seconds(784111747));
  struct Case {
    std::string value;
    std::optional<long long> want;
  };
  const std::vector<Case> cases = {
      {"2", 2},
      {" 120 ", 120},
      {"0", 0},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 30},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 30},
      {"Sun Nov  6 08:49:37 1994", 30},
      {"Sun, 06 Nov 1994 09:49:07 GMT", 3600},
      {"Sat, 05 Nov 1994 08:49:37 GMT", 0},  // in the past: no wait
      {"Sun, 06 Nov 1994 08:49:37 CET", std::nullopt},
      {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
      {"Sun, 06 Nox 1994 08:49:37 GMT", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"2 s", std::nullopt},
      {"soon", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999", 999999999},  // longer than any budget
      // Far ahead: counted in seconds, never wrapped into the past.
      {"Fri, 01 Jan 2100 00:00:00 GMT", 3318333053},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 252618189052},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto got = ParseRetryAfter(c.value, now);
    if (!c.want) {
      EXPECT_FALSE(got) << got->count();
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->count(), *c.want);
  }
}

// The port and path stay because they tell the reader which service failed; the user, password,
// query and fragment must go. The last check shows that the path is not decoded: %2520 does not
// turn into %20.
TEST(RetryTest, NoticesShowNoQueryNoUserAndNoFragment) {
  EXPECT_EQ(ShownURL("https://user:pw@gate.example:8443/api/v5/x/decisions?lifecycle_stage_names=unittest#top"),
            "https://gate.example:8443/api/v5/x/decisions");
  EXPECT_EQ(ShownURL("http://127.0.0.1:9/sonar/api/ce/task?id=task-demo"), "http://127.0.0.1:9/sonar/api/ce/task");
  EXPECT_EQ(ShownURL("http://h/a%2520b"), "http://h/a%2520b");
}

// A policy on a fake clock: sleeps move it, notices are kept, the jitter is fixed.
struct Fake {
  base::platform::FakeClock clock;
  std::vector<std::string> notices;
  double random = 1.0;
  // Declared last because members are initialised in this order: the clock, lists and switches
  // that the hooks use exist before the policy does.
  RetryPolicy policy;

  explicit Fake(RetrySettings settings)
      : policy(settings, RetryPolicy::Hooks{
                             .clock = &clock,
                             .wallClock = [] { return std::chrono::system_clock::time_point(seconds(784111747)); },
                             .random = [this] { return random; },
                             .notice = [this](const std::string& line) { notices.push_back(line); },
                         }) {}

  // The waits taken, in whole milliseconds as the policy asks for them.
  std::vector<milliseconds> Sleeps() {
    std::vector<milliseconds> out;
    for (auto d : clock.Sleeps()) out.push_back(std::chrono::ceil<milliseconds>(d));
    return out;
  }

  // Sends with answers taken in turn from `script` (the last one repeated); returns the number of
  // attempts made and the final result.
  std::pair<int, HTTPResult> Send(Effect effect, std::vector<HTTPResult> script,
                                  std::string url = "http://gate.example/decisions?x=1",
                                  std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
    // Counts calls and also picks the answer: with a script of one, the third attempt takes index
    // min(2, 0) = 0. The script must not be empty, or size() - 1 would wrap round.
    int attempts = 0;
    // The default URL carries ?x=1, while the notices expected below have no query, so each
    // compared notice also checks that it was dropped.
    HTTPResult last = policy.Send(
        effect, effect == Effect::kQuery ? "GET" : "POST", url,
        [&] { return script[std::min<size_t>(attempts++, script.size() - 1)]; }, deadline);
    return {attempts, last};
  }
};

TEST(RetryTest, SendsAgainAfterTheWaitAndAnnouncesEachWait) {
  const std::string head = "ovra: GET http://gate.example/decisions: ";
  struct Case {
    std::string name;
    RetrySettings settings;
    Effect effect;
    std::vector<HTTPResult> script;
    double random;
    int wantAttempts;
    int wantStatus;
    std::vector<milliseconds> wantSleeps;
    std::vector<std::string> wantNotices;
  };
  const std::vector<Case> cases = {
      {"503 then 200",
       {3, seconds(60)},
       Effect::kQuery,
       {Status(503), Status(200)},
       1.0,
       2,
       200,
       {seconds(1)},
       {head + "503 Service Unavailable; trying again in 1 s (1 of 3)"}},
      {"not sent, then sent: a record too",
       {2, seconds(60)},
       Effect::kRecord,
       {Failure(&base::http::kNotSent), Status(200)},
       1.0,
       2,
       200,
       {seconds(1)},
       {"ovra: POST http://gate.example/decisions: the service could not be reached; trying again in 1 s (1 of 2)"}},
      {"Retry-After: 2 is waited whole, without jitter",
       {3, seconds(60)},
       Effect::kQuery,
       {Status(429, "2"), Status(200)},
       0.0,
       2,
       200,
       {seconds(2)},
       {head + "429 Too Many Requests; trying again in 2 s (1 of 3)"}},
      {"Retry-After past the budget: given up at once",
       {3, seconds(60)},
       Effect::kQuery,
       {Status(503, "120"), Status(200)},
       1.0,
       1,
       503,
       {},
       {head + "503 Service Unavailable; the service asked to wait 120 s, more than the 60 s left of "
               "OVRA_RETRY_BUDGET; not trying again"}},
      {"Retry-After in the year 9999: given up at once, as for any wait past the budget",
       {3, seconds(60)},
       Effect::kQuery,
       {Status(503, "Fri, 31 Dec 9999 23:59:59 GMT"), Status(200)},
       1.0,
       1,
       503,
       {},
       {head + "503 Service Unavailable; the service asked to wait 252618189052 s, more than the 60 s left of "
               "OVRA_RETRY_BUDGET; not trying again"}},
      {"an unreadable Retry-After: the back-off",
       {1, seconds(60)},
       Effect::kQuery,
       {Status(503, "soon"), Status(200)},
       1.0,
       2,
       200,
       {seconds(1)},
       {head + "503 Service Unavailable; trying again in 1 s (1 of 1)"}},
      {"500 is final", {3, seconds(60)}, Effect::kQuery, {Status(500), Status(200)}, 1.0, 1, 500, {}, {}},
      {"a record's 503 is final", {3, seconds(60)}, Effect::kRecord, {Status(503), Status(200)}, 1.0, 1, 503, {}, {}},
      {"a record cut off after it was sent is final",
       {3, seconds(60)},
       Effect::kRecord,
       {Failure(&base::http::kNoStatusLine), Status(200)},
       1.0,
       1,
       0,
       {},
       {}},
      {"TLS is final", {3, seconds(60)}, Effect::kQuery, {Failure(&base::http::kTls), Status(200)}, 1.0, 1, 0, {}, {}},
      {"the tries run out: no notice after the last",
       {2, seconds(60)},
       Effect::kQuery,
       {Status(502)},
       1.0,
       3,
       502,
       {seconds(1), seconds(2)},
       {head + "502 Bad Gateway; trying again in 1 s (1 of 2)",
        head + "502 Bad Gateway; trying again in 2 s (2 of 2)"}},
      {"the budget runs out: the last back-off is cut to what is left, then given up",
       {10, seconds(4)},
       Effect::kQuery,
       {Status(504)},
       1.0,
       4,
       504,
       {seconds(1), seconds(2), seconds(1)},
       std::vector<std::string>{
           head + "504 Gateway Timeout; trying again in 1 s (1 of 10)",
           head + "504 Gateway Timeout; trying again in 2 s (2 of 10)",
           head + "504 Gateway Timeout; trying again in 1 s (3 of 10)",
           head + "504 Gateway Timeout; the 4 s of OVRA_RETRY_BUDGET are spent; not trying again"}},
      {"a budget of 0: no wait at all",
       {3, seconds(0)},
       Effect::kQuery,
       {Status(503), Status(200)},
       1.0,
       1,
       503,
       {},
       {head + "503 Service Unavailable; the 0 s of OVRA_RETRY_BUDGET are spent; not trying again"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fake fake(c.settings);
    fake.random = c.random;
    auto [attempts, last] = fake.Send(c.effect, c.script);
    EXPECT_EQ(attempts, c.wantAttempts);
    EXPECT_EQ(last.StatusCode, c.wantStatus);
    EXPECT_EQ(fake.Sleeps(), c.wantSleeps);
    EXPECT_EQ(fake.notices, c.wantNotices);
  }
}

// The back-off doubles from 1 s up to 30 s; the jitter takes each wait between half and all of its
// step.
TEST(RetryTest, TheBackoffDoublesUpToThirtySecondsWithJitterInTheUpperHalf) {
  const std::vector<long long> steps = {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
  for (double random : {1.0, 0.0, 0.5}) {
    SCOPED_TRACE(random);
    Fake fake({static_cast<int>(steps.size()), seconds(3600)});
    fake.random = random;
    EXPECT_EQ(fake.Send(Effect::kQuery, {Status(503)}).first, static_cast<int>(steps.size()) + 1);
    ASSERT_EQ(fake.Sleeps().size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(fake.Sleeps()[i].count(),
                steps[i] / 2 + static_cast<long long>(static_cast<double>(steps[i] / 2) * random))
          << i;
    }
    EXPECT_EQ(fake.notices.size(), steps.size());
  }
}

// All waits of a command share one budget; waits that overlap in time (concurrent uploads) count
// once.
TEST(RetryTest, TheBudgetIsSharedAndOverlappingWaitsCountOnce) {
  Fake fake({3, seconds(10)});
  // Requests one after the other: 6 s, then 6 s more does not fit.
  EXPECT_EQ(fake.Send(Effect::kQuery, {Status(503, "6"), Status(200)}).first, 2);
  EXPECT_EQ(fake.Send(Effect::kQuery, {Status(503, "6"), Status(200)}).first, 1);
  EXPECT_EQ(fake.notices.back(),
            "ovra: GET http://gate.example/decisions: 503 Service Unavailable; the service asked to wait 6 s, more "
            "than the 4 s left of OVRA_RETRY_BUDGET; not trying again");

  // Three workers that start waiting at the same moment: their 6 s waits overlap, so together they
  // cost 6 s of the 10.
  Fake parallel({3, seconds(10)});
  parallel.clock.SleepsMoveTheClock(false);
  for (int worker = 0; worker < 3; ++worker) {
    EXPECT_EQ(parallel.Send(Effect::kQuery, {Status(503, "6"), Status(200)}).first, 2) << worker;
  }
  // A 7 s wait from the same moment reaches 1 s past the others: it fits (7 s spent); an 11 s wait
  // would reach 4 s past them, with 3 s left: it does not.
  EXPECT_EQ(parallel.Send(Effect::kQuery, {Status(503, "7"), Status(200)}).first, 2);
  EXPECT_EQ(parallel.Send(Effect::kQuery, {Status(503, "11"), Status(200)}).first, 1);
}

TEST(RetryTest, AWaitPastTheCallersDeadlineIsNotTaken) {
  Fake fake({3, seconds(60)});
  auto deadline = fake.clock.now() + seconds(3);
  auto [attempts, last] = fake.Send(Effect::kQuery, {Status(503)}, "http://h/task", deadline);
  // 1 s, then 2 s would end at the deadline: not taken.
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(fake.Sleeps(), (std::vector<milliseconds>{seconds(1)}));
}

// With 0 retries the first answer is final and silent, unlike a budget of 0 with retries allowed,
// which announces that it is giving up.
TEST(RetryTest, NoRetriesSendsOnce) {
  Fake fake({0, seconds(60)});
  EXPECT_EQ(fake.Send(Effect::kQuery, {Status(503), Status(200)}).first, 1);
  EXPECT_TRUE(fake.notices.empty());
}

}  // namespace
}  // namespace ovra
