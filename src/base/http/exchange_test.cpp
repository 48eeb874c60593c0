#include "base/http/exchange.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace base::http::rules {
namespace {

// The result's error, named here so that a unity batch that holds another test's own `Error`
// finds this one first.
using base::Error;

// A wait for the time left never ends before the deadline: a part of a millisecond counts as a
// whole one, and only a deadline reached gives 0.
TEST(ExchangeRules, TheTimeLeftIsRoundedUpToWholeMilliseconds) {
  using std::chrono::hours;
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  const auto now = std::chrono::steady_clock::time_point{} + hours(1);
  const struct {
    std::chrono::steady_clock::duration left;
    int want;
  } cases[] = {
      {nanoseconds(1), 1},          {microseconds(300), 1},
      {microseconds(999), 1},       {milliseconds(1), 1},
      {microseconds(1001), 2},      {microseconds(999'700), 1000},
      {milliseconds(1000), 1000},   {nanoseconds(0), 0},
      {-microseconds(300), 0},      {-hours(1), 0},
      {hours(24 * 30), 0x7fffffff},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::chrono::duration_cast<nanoseconds>(c.left).count());
    EXPECT_EQ(MillisecondsUntil(now + c.left, now), c.want);
  }
}

// The exchange's own decisions on redirects, against a scripted transport: where a redirect may
// lead after a first answer from the own network or from elsewhere, and what a record POST may
// be redirected to.
TEST(ExchangeRules, RedirectsOfAnExchange) {
  struct Step {
    int status;
    std::string location;
  };
  struct Case {
    std::string name;
    std::string method;
    bool storesRecord;
    bool firstOwn;  // the first answer came from the own network
    std::vector<Step> steps;
    std::string error;           // "" for success
    std::vector<bool> mayReach;  // Hop::mayReachOwnNetwork of each hop sent
  } cases[] = {
      {"loopback stand-in to localhost",
       "GET",
       false,
       true,
       {{302, "http://localhost:2/x"}, {200, ""}},
       "",
       {true, true}},
      {"elsewhere to localhost",
       "GET",
       false,
       false,
       {{302, "http://localhost:2/x"}},
       "GET \"http://localhost:2/x\": refused a redirect to localhost: a loopback, link-local or unspecified address, where the first request did not go",
       {true}},
      {"elsewhere to the metadata address",
       "POST",
       false,
       false,
       {{303, "http://169.254.169.254/latest"}},
       "POST \"http://169.254.169.254/latest\": refused a redirect to 169.254.169.254: a loopback, link-local or "
       "unspecified address, where the first request did not go",
       {true}},
      {"elsewhere to mapped loopback",
       "GET",
       false,
       false,
       {{301, "http://[::ffff:127.0.0.1]:8/"}},
       "GET \"http://[::ffff:127.0.0.1]:8/\": refused a redirect to ::ffff:127.0.0.1: a loopback, link-local or "
       "unspecified address, where the first request did not go",
       {true}},
      // A name is looked up by the transport, which is told not to connect to the own network.
      {"elsewhere to another name",
       "GET",
       false,
       false,
       {{302, "http://other.example/a"}, {302, "http://third.example/b"}, {200, ""}},
       "",
       {true, false, false}},
      {"a record redirected with 303",
       "POST",
       true,
       false,
       {{303, "http://other.example/r"}},
       "POST \"http://first.example/rec\": redirected with 303 to \"http://other.example/r\" and not stored: the "
       "redirect would turn the POST into a GET",
       {true}},
      {"a record redirected with 302 to its own server",
       "POST",
       true,
       true,
       {{302, "/r2"}},
       "POST \"http://first.example/rec\": redirected with 302 to \"http://first.example/r2\" and not stored: the "
       "redirect would turn the POST into a GET",
       {true}},
      {"a record redirected with 307 keeps its POST",
       "POST",
       true,
       false,
       {{307, "/r2"}, {200, ""}},
       "",
       {true, false}},
      {"a query redirected with 303",
       "POST",
       false,
       false,
       {{303, "http://other.example/d"}, {200, ""}},
       "",
       {true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request{c.method, "http://first.example/rec", {}, c.method == "POST" ? Body("{}") : Body()};
    request.storesRecord = c.storesRecord;
    std::vector<bool> mayReach;
    size_t step = 0;
    auto send = [&](const Hop& hop, const std::string&, const Limit&) -> Result<HopAnswer> {
      mayReach.push_back(hop.mayReachOwnNetwork);
      if (step == c.steps.size()) return Fail("no more steps");
      const Step& s = c.steps[step++];
      HopAnswer answer;
      answer.status = s.status;
      if (!s.location.empty()) answer.location = *url::ResolveLocation(hop.url, s.location);
      answer.ownNetwork = step == 1 ? c.firstOwn : false;
      return answer;
    };
    auto r = RunExchange(request, Options{}, nullptr, send);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().text;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, c.error);
      EXPECT_EQ(r.error().kind, nullptr);
    }
    EXPECT_EQ(mayReach, c.mayReach);
  }
}

// Part of an answer is no answer: the transport's reason becomes the exchange's error, kind kept.
TEST(ExchangeRules, AnAnswerCutShortIsAnError) {
  Request request{"POST", "http://gate.example/d", {}, Body()};
  auto send = [](const Hop&, const std::string&, const Limit&) -> Result<HopAnswer> {
    HopAnswer answer;
    answer.status = 200;
    answer.body = R"({"contents":{"proceed":true}})";
    answer.cutShort = base::Error("answer cut short: 29 of 1000 bytes", kCutShort);
    return answer;
  };
  auto r = RunExchange(request, Options{}, nullptr, send);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "POST \"http://gate.example/d\": answer cut short: 29 of 1000 bytes");
  EXPECT_TRUE(r.error().Is(kCutShort));
}

// The exchange ends at the request's deadline or at the end of the client's limit, whichever is
// first; the texts name the limit that applies, as the time the request had.
TEST(ExchangeRules, TheExchangeEndsAtTheEarlierOfTheDeadlineAndTheLimit) {
  using std::chrono::hours;
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const auto now = std::chrono::steady_clock::time_point{} + hours(1);
  const struct {
    const char* name;
    std::optional<std::chrono::steady_clock::duration> deadline;  // from now
    milliseconds timeout;
    std::chrono::steady_clock::duration wantAt;  // from now
    milliseconds wantLength;
  } cases[] = {
      {"no deadline", std::nullopt, seconds(60), seconds(60), seconds(60)},
      {"a deadline after the limit", seconds(61), seconds(60), seconds(60), seconds(60)},
      {"a deadline at the limit", seconds(60), seconds(60), seconds(60), seconds(60)},
      {"a deadline first", microseconds(1'500'300), seconds(60), microseconds(1'500'300), milliseconds(1501)},
      {"a deadline first, whole milliseconds", milliseconds(250), seconds(1), milliseconds(250), milliseconds(250)},
      {"a deadline reached", seconds(0), seconds(60), seconds(0), milliseconds(1)},
      {"a deadline passed", -seconds(5), seconds(60), -seconds(5), milliseconds(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request request{"GET", "http://h/", {}, Body()};
    if (c.deadline) request.deadline = now + *c.deadline;
    Limit got = ExchangeLimit(request, Options{.timeout = c.timeout}, now);
    EXPECT_EQ(got.at, now + c.wantAt);
    EXPECT_EQ(got.length, c.wantLength);
  }
}

// A caller tells by the kind alone that its own deadline ended the exchange, whatever the
// transport was doing; the client's own limit, or a failure with time left, keeps its kind.
TEST(ExchangeRules, TheRequestsDeadlineEndingTheExchangeIsItsKind) {
  using std::chrono::hours;
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    std::optional<std::chrono::steady_clock::duration> deadline;  // from the case's start
    milliseconds timeout;
    bool waitForTheEnd;  // the transport returns once the exchange's end has come
    Error sent;          // what the transport returns
    const ErrorKind* want;
    int wantSends;
  };
  const std::vector<Case> cases = {
      {"the deadline passed before the exchange", -hours(1), hours(1), false, Error("unused"), &kDeadlinePassed, 0},
      {"the deadline came while connecting", milliseconds(20), hours(1), true,
       Error("timed out connecting to h port 80", kNotSent), &kDeadlinePassed, 1},
      {"the deadline came while waiting", milliseconds(20), hours(1), true,
       Error("timed out waiting for the answer: the exchange's limit of 20 ms ran out", kTimedOut), &kDeadlinePassed,
       1},
      // A system timer may fire a little before the steady clock reaches the deadline.
      {"a time-out while the deadline is the only end, whatever the clock", hours(1), hours(2), false,
       Error("timed out waiting for the answer: the exchange's limit of 3600 s ran out", kTimedOut), &kDeadlinePassed,
       1},
      {"the client's limit came first", hours(2), hours(1), false,
       Error("timed out waiting for the answer: the exchange's limit of 3600 s ran out", kTimedOut), &kTimedOut, 1},
      {"a failure with time left", hours(1), hours(2), false,
       Error("cannot connect to h port 80: connection refused", kNotSent), &kNotSent, 1},
      {"no deadline", std::nullopt, hours(1), false, Error("the proxy refused", kNotSent), &kNotSent, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request{"GET", "http://h/", {}, Body()};
    if (c.deadline) request.deadline = std::chrono::steady_clock::now() + *c.deadline;
    int sends = 0;
    auto send = [&](const Hop&, const std::string&, const Limit& limit) -> Result<HopAnswer> {
      ++sends;
      // As the transports wait: never ending before the deadline by the steady clock.
      while (c.waitForTheEnd && std::chrono::steady_clock::now() < limit.at) std::this_thread::sleep_until(limit.at);
      return std::unexpected(c.sent);
    };
    auto r = RunExchange(request, Options{.timeout = c.timeout}, nullptr, send);
    ASSERT_FALSE(r);
    EXPECT_EQ(sends, c.wantSends);
    EXPECT_EQ(r.error().kind, c.want) << r.error().text;
    const std::string text = c.wantSends == 0 ? "time limit of the exchange exceeded" : c.sent.text;
    EXPECT_EQ(r.error().text, "GET \"http://h/\": " + text);
  }
}

TEST(HTTPRules, RequestLineEscapesWhatMayNotAppearRaw) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"http://h/p?a b", "http://h/p?a%20b"},
      {"http://h/p?q=\"x\"&r=<y>", "http://h/p?q=%22x%22&r=%3Cy%3E"},
      {"http://h/p?k=\xC3\xA9#frag", "http://h/p?k=%C3%A9"},
      {"http://h/a%2Fb?x=%20", "http://h/a%2Fb?x=%20"},
  };
  for (const auto& c : cases) {
    auto u = CheckTarget(c.url);
    ASSERT_TRUE(u) << c.url << ": " << u.error().text;
    EXPECT_EQ(WireURL(*u), c.want) << c.url;
  }
}

TEST(HTTPRules, HeaderLinesBecomeFields) {
  std::vector<Header> fields;
  for (const char* line : {"Content-Type: application/json\r\n", "X-Empty:\r\n", "  folded  \r\n", "not a field\r\n",
                           ": no name\r\n", "X-Spaced :\t a b \r\n", "Location:/next"})
    AddHeaderLine(fields, line);
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0].name, "Content-Type");
  EXPECT_EQ(fields[0].value, "application/json");
  EXPECT_EQ(fields[1].name, "X-Empty");
  EXPECT_EQ(fields[1].value, "folded");
  EXPECT_EQ(fields[2].name, "X-Spaced ");
  EXPECT_EQ(fields[2].value, "a b");
  EXPECT_EQ(fields[3].name, "Location");
  EXPECT_EQ(fields[3].value, "/next");
}

}  // namespace
}  // namespace base::http::rules
