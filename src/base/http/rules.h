// What both HTTP transports (transport_posix.cpp over OpenSSL, transport_windows.cpp on WinHTTP)
// decide the same way, so that a request meets the same rules whichever carries it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// The TCP port that the digits `port` name, read alike by both transports: decimal digits only,
// leading zeros allowed ("0080" is 80), 1 to 65535. Nothing for any other text, however many
// digits it has (a larger number is never wrapped to another port) and for 0, which names no
// port a server listens on (and is WinHTTP's "the scheme's default").
std::optional<uint16_t> PortNumber(std::string_view port);

// Whether `port` names a TCP port (PortNumber).
bool PortInRange(std::string_view port);

// The URL as it goes on the request line: the path escaped as a whole; bytes that may not appear
// raw in a request line (blanks, quotes, non-ASCII) escaped in the query; no fragment.
std::string WireURL(const url::URL& u);

// 301, 302, 303, 307 and 308: the statuses whose Location is followed.
bool IsRedirect(long status);

// The absolute URL a redirect's Location names, resolved against the URL that answered.
// Errors: a Location that does not parse.
Result<std::string> ResolveLocation(const url::URL& from, std::string_view location);

// Whether `host` is a loopback name or address: localhost (and its subdomains), 127.x.y.z, ::1.
bool IsLoopback(std::string_view host);

// Whether `address` (4 bytes of IPv4 or 16 of IPv6, in network order) lies in the agent's own
// network, where a redirect from a request that started elsewhere must never lead: loopback
// (127.0.0.0/8, ::1), link-local (169.254.0.0/16, fe80::/10) or unspecified (0.0.0.0/8, ::), and
// those IPv4 addresses in their IPv4-mapped (::ffff:a.b.c.d) and IPv4-compatible (::a.b.c.d)
// forms. Any other length is not.
bool IsOwnNetworkAddress(std::span<const unsigned char> address);

// Whether `host` (a URL's host name, without brackets) names such an address by itself, before any
// lookup: localhost or a subdomain of it, or an IP literal that IsOwnNetworkAddress takes, in
// any form the C library's resolvers read as one (dotted IPv4 with one to four parts in decimal,
// octal or hex: "127.1", "0x7f000001"; IPv6 with an IPv4 tail).
bool NamesOwnNetwork(std::string_view host);

// A proxy URL as both transports use it: plain http, the port 1080 when none is given.
struct Proxy {
  std::string host, port;
  std::optional<url::UserInfo> user;
};

// Parses the proxy URL `proxy` ("http://" taken when it has no scheme). Errors: `invalid proxy
// "URL"` for one that does not parse, has no host or a port above 65535, the URL shown without
// its user information (ShownProxy); `unsupported proxy scheme "x": only http proxies are
// supported`.
Result<Proxy> ParseProxy(std::string_view proxy);

// `proxy` as an error text may show it: everything up to its last "@" after the scheme taken
// out, so that a password never appears however the rest is written.
std::string ShownProxy(std::string_view proxy);

// The proxy URL for a request to `u`, from HTTPS_PROXY/https_proxy for https and
// HTTP_PROXY/http_proxy for http (the latter ignored when REQUEST_METHOD is set, as under CGI);
// empty for a direct connection: a loopback host, or a host that NO_PROXY/no_proxy names.
std::string ProxyFor(const url::URL& u);

// Whether the NO_PROXY list `noProxy` names `host` (a URL's host name, without brackets) on
// `port`. Entries are comma-separated and case-insensitive: a host name or a domain, which also
// names every host below it ("example.com", ".example.com" and "*.example.com" alike); any of
// these with ":PORT" (an IPv6 address in brackets: "[fd00::1]:8443"), for that port only; an IP
// address, or a block of them ("10.0.0.0/8", "fd00::/8"), for a host that is an IP literal (names
// are not looked up); and "*" alone for every host. An entry with a port never names a host
// when `port` is empty.
bool NoProxyMatches(std::string_view host, std::string_view noProxy, std::string_view port = {});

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
