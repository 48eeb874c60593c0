// The HTTP transport shared by the service request function and the REST client.
//
// One exchange is one `Client::Do`: the request goes out once (nothing is retried), redirects
// are followed, and the answer comes back with its status and body. An error means that no
// final response arrived (connection, TLS, time-out, too many redirects, a request that cannot
// be built, a body producer that failed); any status, 4xx and 5xx included, is a response.
//
// One transport per platform carries it: HTTP/1.1 of our own over OpenSSL, linked into the
// program, on Linux (the static program needs no shared library), WinHTTP on Windows. `Client` is
// an interface so that tests can substitute the network.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace base::http {

// Fills `buf` with the next bytes of a body, at most `cap`; returns how many were written, 0
// only at the end, or an error that aborts the exchange with that error's text.
using BodyReader = std::function<Result<size_t>(char* buf, size_t cap)>;

// A request body produced on demand, so that a large upload is never held twice in memory.
// REQUIRES: every call of `open` starts a new pass that yields exactly `size` bytes, the same
// bytes each time. The transport may open it more than once (a redirect that keeps the body, a
// kept-alive connection found closed), and a caller may open it to copy the bytes elsewhere
// (the trace) before sending.
struct BodyStream {
  uint64_t size = 0;
  std::function<BodyReader()> open;
};

// A request body: none, bytes held in memory, or a stream.
class Body {
 public:
  Body() = default;
  Body(std::string bytes) : v_(std::move(bytes)) {}
  Body(std::string_view bytes) : v_(std::string(bytes)) {}
  Body(const char* bytes) : v_(std::string(bytes)) {}
  Body(BodyStream stream) : v_(std::move(stream)) {}

  bool Present() const { return !std::holds_alternative<std::monostate>(v_); }
  bool Streamed() const { return std::holds_alternative<BodyStream>(v_); }
  uint64_t Size() const;
  // REQUIRES: a body held in memory.
  const std::string& Bytes() const { return std::get<std::string>(v_); }
  // A new pass over the bytes, whichever kind; an absent body reads as empty.
  BodyReader Open() const;

 private:
  std::variant<std::monostate, std::string, BodyStream> v_;
};

struct Header {
  std::string name;
  std::string value;  // an empty value is sent as an empty header
};

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string url;     // absolute http or https URL
  std::vector<Header> headers;
  Body body;
  // The request stores something (a record) that only its own answer can confirm. A 301, 302 or
  // 303 redirect would carry it on elsewhere as a GET, whose answer says nothing of the store: it
  // ends the exchange with an error that names it ("redirected with 303 to ... and not stored"),
  // nothing sent to the new place. A 307 or 308 keeps the method and body and is followed.
  bool storesRecord = false;
  // The latest moment the exchange may end, on the steady clock: a caller's own limit (the rest
  // of a wait) over several requests. The exchange ends at this deadline or at the end of the
  // client's Options::timeout, whichever comes first; every wait of the transport takes the time
  // left from it, rounded up. None: the client's time limit alone.
  std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt;
};

struct Response {
  int status = 0;
  std::string body;
  // False when reading the body stopped early. The clients of this file never answer so: a body
  // that does not arrive whole is their error (kCutShort, or "answer too large"); a substitute
  // client may still hand back what arrived this way, and callers treat it as no answer.
  bool bodyComplete = true;
  // The final answer's header fields in the order they arrived, names as the server spelled
  // them, values without the surrounding white space. A field sent twice appears twice.
  std::vector<Header> headers;
};

// The kinds of transport error a caller may act on (a retry policy tells from them whether a
// request may be sent again). Every other transport error has no kind.
//  - kNotSent: the request never reached the service: the connection was refused or the host
//    unreachable, connecting timed out, or a name lookup failed temporarily.
//  - kNoStatusLine: the request went out, but the connection was lost before the status line of
//    the answer arrived; the service may have acted on it.
//  - kTls: TLS failed, the certificate check included. Never worth another try.
inline constexpr ErrorKind kNotSent{"request not sent"};
inline constexpr ErrorKind kNoStatusLine{"connection lost before the status line"};
inline constexpr ErrorKind kTls{"TLS failure"};
//  - kCutShort: the answer's head arrived, its body did not arrive whole (shorter than its
//    Content-Length, broken chunked framing, the connection closed or failed mid-body); the
//    service got the request and may have acted on it. The text reads "answer cut short: ...".
//    A body cut short by the exchange's time limit reads so too, but has the kind kTimedOut.
inline constexpr ErrorKind kCutShort{"answer cut short"};
//  - kTimedOut: the exchange's time ran out after the request was sent (waiting for the answer,
//    sending the request, reading the body) or before a redirect's request; the service may have
//    acted on it. Never worth another try within the same limit. A time-out while connecting or
//    in the TLS handshake is kNotSent: nothing reached the service.
//  - kDeadlinePassed: the request's own deadline (Request::deadline) ended the exchange, earlier
//    than the client's time limit would have, whatever the transport was doing then (connecting
//    included). The caller's limit is spent: no other try can fit in it.
// The texts of both read as the client's time-outs do ("timed out waiting for the answer: the
// exchange's limit of 1500 ms ran out"), the limit being the time the request had.
inline constexpr ErrorKind kTimedOut{"timed out"};
inline constexpr ErrorKind kDeadlinePassed{"the request's deadline passed"};

class Client {
 public:
  virtual ~Client() = default;
  virtual Result<Response> Do(const Request& request) = 0;
};

struct Options {
  // The whole exchange: connecting, TLS, sending, redirects and reading the answer.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  int maxRedirects = 10;
  // The largest response body taken; a longer one ends the exchange with the error
  // "answer too large: more than N bytes" (no kind), nothing of it parsed.
  size_t maxResponseBody = 64u << 20;
};

// The POSIX client (every build but Windows) with one connection kept alive between its requests
// to the same server and proxy; a GET or HEAD whose kept-alive connection is found closed before
// any byte of the answer is sent again once on a new connection (never another method: the
// service may have acted on it).
// Behaviour, the same for every request:
//  - at most `maxRedirects` redirects, one more is the error "stopped after N redirects"; each is
//    followed by the rules of base/http/redirect_policy.h: no https to http, the Authorization header
//    (any case) only to the first request's scheme, port and host or its subdomains, and no 307 or
//    308 that would send the body to another origin;
//  - proxies from HTTPS_PROXY/https_proxy, HTTP_PROXY/http_proxy (ignored when REQUEST_METHOD is
//    set, as under CGI) and NO_PROXY/no_proxy; loopback hosts never use a proxy; an http proxy
//    (user information in its URL sent as Basic credentials), CONNECT for https;
//  - TLS always verified (peer and host name) against SSL_CERT_FILE and SSL_CERT_DIR when set,
//    otherwise the distribution's bundle;
//  - host names from /etc/hosts and DNS only;
//  - no "Expect: 100-continue", no headers of its own besides Host and Content-Length, no
//    cookies, no content decoding.
// Error texts read `METHOD "URL": reason`, with the kinds above. Thread-safe: requests are
// serialised.
std::unique_ptr<Client> NewPosixClient(Options options = {});

// A WinHTTP client (Windows builds only) with the same behaviour as the POSIX client above, one
// WinHTTP session kept for its requests. TLS is verified against the
// Windows certificate store. NO_PROXY entries are host names and domains ("*" for all).
std::unique_ptr<Client> NewWinHttpClient(Options options = {});

// The platform's client: NewPosixClient on Linux, NewWinHttpClient on Windows.
std::unique_ptr<Client> NewClient(Options options = {});

// The process-wide client (NewClient with default options), created on first use.
Client& ProcessClient();

}  // namespace base::http
