// The exchange as both HTTP transports (transport_posix.cpp over OpenSSL, transport_windows.cpp
// on WinHTTP) run it: its target, time limit and redirects, decided the same way, so that a request
// meets the same rules whichever carries it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/client.h"
#include "base/http/redirect_policy.h"
#include "base/result.h"
#include "base/url.h"

namespace base::http::rules {

// The most an answer's status line and header fields may take. A longer head is an error with
// the text kHeadTooLong, whichever transport read it.
inline constexpr size_t kMaxHead = 1 << 20;
inline constexpr std::string_view kHeadTooLong = "the answer's header is too long";

// An exchange's time limit as the error texts name it: "60 s", or "1500 ms" when it is not a
// whole number of seconds.
std::string LimitText(std::chrono::milliseconds limit);

// The whole milliseconds from `now` until `deadline`, as a wait of the system takes them: rounded
// up, so that a wait of this length never ends before the deadline (rounded down, a poll or a
// WinHTTP time-out gave up to 1 ms early, and a caller that checks its own clock found time left
// after the exchange had run out of it); 0 once the deadline is reached; at most 0x7fffffff.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline, std::chrono::steady_clock::time_point now);

// Parses a URL the client is asked to fetch: http or https, with a host. Errors: the parse
// error, "unsupported protocol scheme \"x\"", "no Host in request URL", "invalid port \"N\""
// for a port above 65535.
Result<url::URL> CheckTarget(std::string_view raw);

// The URL as it goes on the request line: the path escaped as a whole; bytes that may not appear
// raw in a request line (blanks, quotes, non-ASCII) escaped in the query; no fragment.
std::string WireURL(const url::URL& u);

// 301, 302, 303, 307 and 308: the statuses whose Location is followed.
bool IsRedirect(long status);

// Adds one header line of an answer (its line break optional) to `fields`: "Name: value" as a
// field with the value's surrounding white space removed, a line that starts with a space or tab
// as the continuation of the previous field's value. A line without a colon, or with an empty
// name, is not a field and is passed over.
void AddHeaderLine(std::vector<Header>& fields, std::string_view line);

// What one request of an exchange brought back, its redirect not followed.
struct HopAnswer {
  int status = 0;
  // The absolute URL of a redirect's Location (ResolveLocation), empty when the answer is no
  // redirect or names none; the body of a followed redirect is dropped.
  std::string location;
  std::string body;
  // Why the body did not arrive whole, the reason alone: "answer cut short: ..." (kCutShort) or
  // "answer too large: ..." (no kind); nothing when it did, and for a followed redirect, whose
  // body is dropped anyway. RunExchange turns it into the exchange's error.
  std::optional<base::Error> cutShort;
  std::vector<Header> headers;  // as Response::headers
  // The answer came from an address of the agent's own network (IsOwnNetworkAddress): the
  // address the connection went to, or, through a proxy, the one the URL names.
  bool ownNetwork = false;
};

// The refusal of a hop that may not reach the agent's own network (Hop::mayReachOwnNetwork):
// `host` and the address it resolved to (empty when the name alone tells).
std::string OwnNetworkRefusal(std::string_view host, std::string_view address);

// When an exchange must end: `at` on the steady clock, the earlier of the request's deadline and
// the end of the client's time limit; `length`, the time limit as the error texts name it
// (LimitText): the client's, or the time the request's deadline left when the exchange began
// (rounded up, at least 1 ms).
struct Limit {
  std::chrono::steady_clock::time_point at;
  std::chrono::milliseconds length{0};
};

// The Limit of an exchange of `request` that begins at `now` under `options`.
Limit ExchangeLimit(const Request& request, const Options& options, std::chrono::steady_clock::time_point now);

// Sends `hop` (its URL already on the wire as `wire`) and reads the answer, giving up at
// `limit.at`, the end of the whole exchange. Errors: the reason alone; a time-out of the exchange
// with the kind kTimedOut, one while connecting with kNotSent.
using SendHop = std::function<Result<HopAnswer>(const Hop& hop, const std::string& wire, const Limit& limit)>;

// One exchange as every transport runs it: the target checked (CheckTarget), `ready` called once
// (a transport's lazy set-up; may be empty), then `send` for the first hop and for every redirect
// FollowRedirect allows, at most `options.maxRedirects` of them, all within ExchangeLimit. When
// the request's own deadline ended the exchange (its deadline the earlier end, and a time-out of
// `send` or the deadline reached), the error, whatever its kind, has the kind kDeadlinePassed, its
// text unchanged.
// When the first answer did not come from the agent's own network (HopAnswer::ownNetwork), no
// redirect may lead there: one whose host names such an address is refused here, and every
// redirect goes to `send` with Hop::mayReachOwnNetwork false, for the addresses its name resolves
// to. A redirect of a request that stores a record (Request::storesRecord) that would turn it
// into a GET is refused.
// Errors read `METHOD "URL": reason`, URL being the hop that failed; an error of `send` keeps its
// kind (client.h), and so does an answer whose body did not arrive whole (HopAnswer::cutShort).
Result<Response> RunExchange(const Request& request, const Options& options, const std::function<Result<>()>& ready,
                             const SendHop& send);

}  // namespace base::http::rules
