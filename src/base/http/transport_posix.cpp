// The POSIX transport: HTTP/1.1 of its own over a socket, TLS through OpenSSL (linked in, so the
// static program needs no shared library; connection_posix.h). The exchange, redirects and
// proxy choice are the shared rules' (rules.h); this file writes requests and reads answers.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "base/base64.h"
#include "base/format.h"
#include "base/http/client.h"
#include "base/http/connection_posix.h"
#include "base/http/redirect_policy.h"
#include "base/http/rules.h"
#include "base/strings.h"
#include "base/url.h"

namespace base::http {

namespace {

using rules::IsRedirect;
using rules::LimitText;

// Bytes of a streamed body read and sent at a time.
constexpr size_t kUploadChunk = 256 << 10;
// The most of a followed redirect's body read to keep its connection; a longer one closes it.
constexpr uint64_t kMaxDiscard = 1 << 20;

// Where a connection goes and how: a kept-alive connection serves only the same route.
struct Route {
  bool https = false;
  std::string host, port;            // the target's
  std::string proxyHost, proxyPort;  // empty: direct
  std::string proxyAuthorization;    // "Basic ...", from the proxy URL's user information

  bool Proxied() const { return !proxyHost.empty(); }
  std::string Key() const {
    return (https ? "https://" : "http://") + host + ":" + port + " via " + proxyHost + ":" + proxyPort;
  }
  // host:port as CONNECT and the Host field name it, an IPv6 literal in brackets.
  std::string Authority() const { return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port; }
};

Result<Route> RouteFor(const url::URL& target) {
  Route r;
  r.https = target.Scheme == "https";
  r.host = target.Hostname();
  r.port = target.Port().empty() ? (r.https ? "443" : "80") : target.Port();
  std::string proxy = rules::ProxyFor(target);
  if (proxy.empty()) return r;
  auto p = rules::ParseProxy(proxy);
  if (!p) return std::unexpected(p.error());
  r.proxyHost = p->host;
  r.proxyPort = p->port;
  if (p->user) {
    r.proxyAuthorization =
        "Basic " + base64::Encode(p->user->username + ":" + p->user->password.value_or(std::string()));
  }
  return r;
}

// The head of an answer: its status and header fields, and what they say about the body.
struct Head {
  int status = 0;
  bool http10 = false;
  std::vector<Header> headers;
  std::optional<uint64_t> contentLength;
  bool chunked = false;
  bool close = false;  // the server closes the connection after this answer
};

Result<Head> ParseHead(std::string_view text) {
  Head head;
  size_t eol = text.find("\r\n");
  std::string_view statusLine = text.substr(0, eol);
  if (statusLine.size() < 12 || !statusLine.starts_with("HTTP/1.") || statusLine[8] != ' ' ||
      !std::all_of(statusLine.begin() + 9, statusLine.begin() + 12, [](char c) { return c >= '0' && c <= '9'; }) ||
      (statusLine.size() > 12 && statusLine[12] != ' '))
    return Fail(Format("malformed status line %q", statusLine.substr(0, 100)));
  head.http10 = statusLine[7] == '0';
  head.status = (statusLine[9] - '0') * 100 + (statusLine[10] - '0') * 10 + (statusLine[11] - '0');
  bool keepAlive = false;
  for (size_t pos = eol + 2; pos < text.size();) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    rules::AddHeaderLine(head.headers, text.substr(pos, end - pos));
    pos = end + 2;
  }
  for (const Header& h : head.headers) {
    if (AsciiEqualFold(h.name, "Content-Length")) {
      uint64_t n = 0;
      if (h.value.empty() || h.value.size() > 18 ||
          !std::all_of(h.value.begin(), h.value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return Fail(Format("malformed Content-Length %q", h.value));
      for (char c : h.value) n = n * 10 + static_cast<uint64_t>(c - '0');
      if (head.contentLength && *head.contentLength != n) return Fail("conflicting Content-Length fields");
      head.contentLength = n;
    } else if (AsciiEqualFold(h.name, "Transfer-Encoding")) {
      std::string codings = AsciiLower(h.value);
      head.chunked = codings.ends_with("chunked");
      if (!head.chunked) head.close = true;  // read to the end of the connection
    } else if (AsciiEqualFold(h.name, "Connection")) {
      std::string v = AsciiLower(h.value);
      if (v.find("close") != std::string::npos) head.close = true;
      if (v.find("keep-alive") != std::string::npos) keepAlive = true;
    }
  }
  if (head.http10 && !keepAlive) head.close = true;
  if (head.chunked) head.contentLength.reset();
  return head;
}

class PosixClient final : public Client {
 public:
  explicit PosixClient(Options options) : options_(std::move(options)) {}

  Result<Response> Do(const Request& request) override {
    std::lock_guard<std::mutex> lock(mu_);
    return rules::RunExchange(request, options_, nullptr,
                              [&](const Hop& hop, const std::string& wire, Deadline deadline) {
                                return Perform(request, hop, wire, deadline);
                              });
  }

 private:
  // One request/response of the exchange, its redirect not followed. A GET or HEAD whose
  // kept-alive connection turns out closed before any byte of the answer arrived is sent again
  // once on a new connection.
  Result<rules::HopAnswer> Perform(const Request& request, const Hop& hop, const std::string& wire, Deadline deadline) {
    auto route = RouteFor(hop.url);
    if (!route) return std::unexpected(route.error());
    auto head = RequestHead(request, hop, wire, *route);
    if (!head) return std::unexpected(head.error());
    for (int attempt = 0;; ++attempt) {
      bool reused = false;
      if (auto c = Connect(*route, deadline, reused, hop.mayReachOwnNetwork); !c) return std::unexpected(c.error());
      // Through a proxy the proxy connects: the name is all there is to go by.
      const bool own = route->Proxied() ? rules::NamesOwnNetwork(route->host) : conn_->OwnNetwork();
      bool answered = false;
      auto answer = Exchange(request, hop, *head, deadline, answered);
      if (answer) answer->ownNetwork = own;
      // Only a lost connection is worth the second attempt; a body producer's failure or the
      // deadline is the exchange's end. And only for GET and HEAD, which may be repeated: a
      // closed connection can look stale when the service got the request and acted on it.
      bool repeatable = hop.method == "GET" || hop.method == "HEAD";
      if (answer || answered || !reused || attempt > 0 || !repeatable || !answer.error().Is(kNoStatusLine))
        return answer;
    }
  }

  // A connection for `route` in conn_: the kept-alive one when it still serves (reused), else a
  // new one (through the proxy's tunnel for https, TLS started). With `mayReachOwnNetwork` false
  // a direct connection never goes to an address of the agent's own network (Connection::Open).
  Result<> Connect(const Route& route, Deadline deadline, bool& reused, bool mayReachOwnNetwork) {
    const bool ownRefused = !mayReachOwnNetwork && !route.Proxied();
    if (conn_ && connKey_ == route.Key() && !conn_->Stale() && !(ownRefused && conn_->OwnNetwork())) {
      reused = true;
      return {};
    }
    conn_.reset();
    reused = false;
    auto c = Connection::Open(route.Proxied() ? route.proxyHost : route.host,
                              route.Proxied() ? route.proxyPort : route.port, deadline, !ownRefused);
    if (!c) return std::unexpected(c.error());
    if (route.https && route.Proxied()) {
      if (auto t = Tunnel(**c, route, deadline); !t) return t;
    }
    if (route.https) {
      if (!tls_) {
        auto tls = TlsContext::New();
        if (!tls) return std::unexpected(tls.error());
        tls_ = std::move(*tls);
      }
      if (auto s = (*c)->StartTls(*tls_, route.host, deadline); !s) {
        Error e = s.error();
        if (e.Is(kTimedOut)) e = Error("timed out during the TLS handshake with " + route.Authority(), kNotSent);
        return std::unexpected(e);
      }
    }
    conn_ = std::move(*c);
    connKey_ = route.Key();
    in_.clear();
    return {};
  }

  // Asks the proxy on `c` for a tunnel to the route's target.
  Result<> Tunnel(Connection& c, const Route& route, Deadline deadline) {
    std::string ask = "CONNECT " + route.Authority() + " HTTP/1.1\r\nHost: " + route.Authority() + "\r\n";
    if (!route.proxyAuthorization.empty()) ask += "Proxy-Authorization: " + route.proxyAuthorization + "\r\n";
    ask += "\r\n";
    auto proxyFailure = [&](const Error& e) {
      return Fail("the proxy " + route.proxyHost + ":" + route.proxyPort +
                      " did not open a tunnel: " + (e.Is(kTimedOut) ? std::string("timed out") : e.text),
                  kNotSent);
    };
    if (auto w = c.Write(ask.data(), ask.size(), deadline); !w) return proxyFailure(w.error());
    in_.clear();
    std::string text;
    for (;;) {
      auto got = ReadHeadText(c, deadline, text);
      if (!got) return proxyFailure(got.error());
      auto head = ParseHead(text);
      if (!head) return proxyFailure(head.error());
      if (head->status >= 100 && head->status < 200) continue;
      if (head->status / 100 != 2)
        return Fail(Format("the proxy %s:%s refused the tunnel to %s with status %d", route.proxyHost, route.proxyPort,
                           route.Authority(), head->status));
      if (!in_.empty()) return Fail("the proxy sent data before the tunnel was open");
      return {};
    }
  }

  Result<std::string> RequestHead(const Request& request, const Hop& hop, const std::string& wire, const Route& route) {
    // Origin form on the request line; the absolute URL when a proxy carries plain http.
    std::string target = wire;
    if (!(route.Proxied() && !route.https)) {
      size_t pathStart = wire.find('/', wire.find("//") + 2);
      target = pathStart == std::string::npos ? "/" : wire.substr(pathStart);
      if (target.starts_with('?')) target.insert(0, "/");
    }
    for (char c : hop.method)
      if (c <= ' ' || c >= 0x7f) return Fail(Format("invalid method %q", hop.method));
    std::string head = hop.method + " " + target + " HTTP/1.1\r\nHost: " + hop.url.Host + "\r\n";
    for (const auto& hd : request.headers) {
      if (AsciiEqualFold(hd.name, "authorization") && !hop.sendAuthorization) continue;
      if (hd.name.empty() || hd.name.find_first_of(":\r\n") != std::string::npos ||
          hd.value.find_first_of("\r\n") != std::string::npos)
        return Fail(Format("invalid header %q", hd.name));
      // An empty value goes out as "Name:", nothing after the colon.
      head += hd.value.empty() ? hd.name + ":\r\n" : hd.name + ": " + hd.value + "\r\n";
    }
    if (route.Proxied() && !route.https && !route.proxyAuthorization.empty())
      head += "Proxy-Authorization: " + route.proxyAuthorization + "\r\n";
    const std::string& m = hop.method;
    if (hop.withBody || m == "POST" || m == "PUT" || m == "PATCH")
      head += Format("Content-Length: %d\r\n", static_cast<unsigned long long>(hop.withBody ? request.body.Size() : 0));
    head += "\r\n";
    return head;
  }

  // Sends the request on conn_ and reads its answer. `answered` turns true once any byte of the
  // answer arrived. The connection is kept only when the answer was read to its end and the
  // server keeps it open.
  Result<rules::HopAnswer> Exchange(const Request& request, const Hop& hop, const std::string& head, Deadline deadline,
                                    bool& answered) {
    auto sent = Send(request, hop, head, deadline);
    std::string text;
    if (!sent) {
      // The server may have answered early (a refusal before the whole body) and closed.
      if (sent.error().Is(kNoStatusLine) && ReadHeadText(*conn_, deadline, text)) {
        answered = true;
        auto answer = ReadAnswer(hop, text, deadline);
        conn_.reset();
        return answer;
      }
      conn_.reset();
      return std::unexpected(sent.error());
    }
    for (;;) {
      text.clear();
      auto got = ReadHeadText(*conn_, deadline, text);
      if (!text.empty()) answered = true;
      if (!got) {
        conn_.reset();
        const Error& e = got.error();
        if (e.Is(kTimedOut))
          return Fail(Format("timed out waiting for the answer: the exchange's limit of %s ran out",
                             LimitText(options_.timeout)));
        if (e.Is(kTls)) return std::unexpected(e);
        if (e.Is(kMalformed)) return Fail(e.text);
        if (text.find("\r\n") == std::string::npos)
          return Fail("connection lost before the status line: " + e.text, kNoStatusLine);
        return Fail("connection lost while reading the answer's header: " + e.text);
      }
      auto parsed = ParseHead(text);
      if (!parsed) {
        conn_.reset();
        return std::unexpected(parsed.error());
      }
      if (parsed->status >= 100 && parsed->status < 200 && parsed->status != 101) continue;
      return ReadAnswer(hop, text, deadline);
    }
  }

  // The request head and body onto conn_. Errors: the body producer's (no kind), a short body,
  // or the connection's (kNoStatusLine, or a time-out and TLS failure as such).
  Result<> Send(const Request& request, const Hop& hop, const std::string& head, Deadline deadline) {
    auto connection = [&](const Error& e) -> std::unexpected<Error> {
      if (e.Is(kTimedOut))
        return Fail(
            Format("timed out sending the request: the exchange's limit of %s ran out", LimitText(options_.timeout)));
      if (e.Is(kTls)) return std::unexpected(e);
      return Fail("connection lost while sending the request: " + e.text, kNoStatusLine);
    };
    const Body& body = request.body;
    if (!hop.withBody || !body.Streamed()) {
      // Head and a body held in memory in one write when the body is small.
      std::string_view bytes = hop.withBody ? std::string_view(body.Bytes()) : std::string_view();
      if (bytes.size() <= 64 << 10) {
        std::string all = head;
        all.append(bytes);
        if (auto w = conn_->Write(all.data(), all.size(), deadline); !w) return connection(w.error());
        return {};
      }
      if (auto w = conn_->Write(head.data(), head.size(), deadline); !w) return connection(w.error());
      if (auto w = conn_->Write(bytes.data(), bytes.size(), deadline); !w) return connection(w.error());
      return {};
    }
    const uint64_t size = body.Size();
    BodyReader reader = body.Open();
    // The head goes out with the first piece of the body.
    std::vector<char> buf(static_cast<size_t>(std::min<uint64_t>(kUploadChunk, size)) + head.size());
    std::memcpy(buf.data(), head.data(), head.size());
    size_t filled = head.size();
    uint64_t done = 0;
    while (done < size || filled > 0) {
      while (done < size && filled < buf.size()) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size() - filled, size - done));
        auto n = reader(buf.data() + filled, want);
        if (!n) return std::unexpected(Error(n.error().text));
        if (*n == 0 || *n > want)
          return Fail(Format("request body ended after %d of %d bytes", static_cast<unsigned long long>(done),
                             static_cast<unsigned long long>(size)));
        filled += *n;
        done += *n;
      }
      if (auto w = conn_->Write(buf.data(), filled, deadline); !w) return connection(w.error());
      filled = 0;
    }
    return {};
  }

  // A malformed answer head: the text says what; no kind.
  static constexpr ErrorKind kMalformed{"malformed answer"};

  // Reads up to the end of an answer's head ("\r\n\r\n") from `c` into `text` (without the empty
  // line); what follows stays in in_. Errors: the connection's, kMalformed for a head too long,
  // and a stream that ends first ("the server closed the connection").
  Result<> ReadHeadText(Connection& c, Deadline deadline, std::string& text) {
    for (;;) {
      size_t end = in_.find("\r\n\r\n");
      if (end != std::string::npos) {
        text.assign(in_, 0, end);
        in_.erase(0, end + 4);
        return {};
      }
      if (in_.size() > rules::kMaxHead) return Fail(std::string(rules::kHeadTooLong), kMalformed);
      char buf[16384];
      auto got = c.Read(buf, sizeof buf, deadline);
      if (!got) {
        text = in_;
        return std::unexpected(got.error());
      }
      if (*got == 0) {
        text = in_;
        return Fail("the server closed the connection");
      }
      in_.append(buf, *got);
    }
  }

  // The answer whose head is `text`: its body read (or dropped, for a redirect that is followed)
  // by its framing, within the cap and the deadline.
  Result<rules::HopAnswer> ReadAnswer(const Hop& hop, const std::string& text, Deadline deadline) {
    auto head = ParseHead(text);
    if (!head) {
      conn_.reset();
      return std::unexpected(head.error());
    }
    rules::HopAnswer answer;
    answer.status = head->status;
    answer.headers = std::move(head->headers);
    if (IsRedirect(answer.status)) {
      auto named = std::find_if(answer.headers.begin(), answer.headers.end(),
                                [](const Header& h) { return AsciiEqualFold(h.name, "Location"); });
      if (named != answer.headers.end() && !named->value.empty()) {
        auto resolved = rules::ResolveLocation(hop.url, named->value);
        if (!resolved) {
          conn_.reset();
          return std::unexpected(resolved.error());
        }
        answer.location = *resolved;
      }
    }
    const bool keep = answer.location.empty();
    bool noBody = hop.method == "HEAD" || answer.status == 204 || answer.status == 304 || answer.status < 200;
    std::optional<Error> cut = noBody ? std::nullopt : ReadBody(*head, deadline, keep ? &answer.body : nullptr);
    if (cut || head->close || !conn_) conn_.reset();
    // A followed redirect's body is dropped, whole or not.
    if (keep)
      answer.cutShort = std::move(cut);
    else
      answer.body.clear();
    return answer;
  }

  // Why a body stopped before its end, in words, a time-out keeping its kind.
  Error StopReason(const Error& e) const {
    if (e.Is(kTimedOut)) return Error("the exchange's limit of " + LimitText(options_.timeout) + " ran out", kTimedOut);
    return Error(e.text);
  }

  // Reads the body framed as `head` says into `out` (dropped when null). Nothing when it was read
  // to its end; otherwise why not (conn_ is reset then, as its stream is no longer at an answer's
  // start): "answer cut short: ..." when the connection closed, failed or ran out of time first or
  // the chunked framing broke (kCutShort, but no kind for a time-out, which is never worth another
  // try), "answer too large: ..." (no kind) past the cap. A dropped body is read up to kMaxDiscard
  // bytes.
  std::optional<Error> ReadBody(const Head& head, Deadline deadline, std::string* out) {
    const uint64_t cap = out ? options_.maxResponseBody : kMaxDiscard;
    uint64_t received = 0;
    auto tooLarge = [&] {
      conn_.reset();
      return Error(Format("answer too large: more than %d bytes", static_cast<unsigned long long>(cap)));
    };
    // "answer cut short: " and what came and why it stopped.
    auto cut = [&](const std::string& what, const Error& cause) {
      conn_.reset();
      if (cause.Is(kTimedOut)) return Error("answer cut short: " + what);
      return Error("answer cut short: " + what, kCutShort);
    };
    const std::string closed = "the connection closed";
    // Takes up to `n` bytes of the stream (buffered first) into `out`: how many, 0 past the cap,
    // or the connection's error ("the connection closed" at its end).
    auto take = [&](size_t n) -> Result<size_t> {
      const char* data;
      size_t got;
      char buf[65536];
      if (in_.empty()) {
        auto read = conn_->Read(buf, std::min(n, sizeof buf), deadline);
        if (!read) return std::unexpected(StopReason(read.error()));
        if (*read == 0) return Fail(closed);
        data = buf;
        got = *read;
      } else {
        data = in_.data();
        got = std::min(n, in_.size());
      }
      if (received + got > cap) return 0;
      if (out) out->append(data, got);
      received += got;
      if (data != buf) in_.erase(0, got);
      return got;
    };
    if (head.contentLength) {
      const uint64_t length = *head.contentLength;
      if (length > cap) return tooLarge();
      auto of = [&] {
        return Format("%d of %d bytes", static_cast<unsigned long long>(received),
                      static_cast<unsigned long long>(length));
      };
      while (received < length) {
        auto got = take(static_cast<size_t>(std::min<uint64_t>(length - received, 1 << 20)));
        if (!got) return cut(got.error().text == closed ? of() : of() + ": " + got.error().text, got.error());
      }
      return std::nullopt;
    }
    if (head.chunked) {
      auto broke = [&](const std::string& why, const Error& cause = Error("")) {
        return cut(Format("%d bytes of a chunked body: ", static_cast<unsigned long long>(received)) + why, cause);
      };
      std::string line;
      for (;;) {
        if (auto r = ReadLine(deadline, line); !r) return broke(r.error().text, r.error());
        size_t size = 0, digits = 0;
        for (char c : line) {
          int v = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
          if (v < 0) break;
          if (++digits > 15) return broke("a chunk size of more than 15 digits");
          size = size * 16 + static_cast<size_t>(v);
        }
        if (digits == 0) return broke(Format("malformed chunk size %q", line.substr(0, 40)));
        if (size == 0) {
          for (;;) {  // trailer fields, up to the empty line
            if (auto r = ReadLine(deadline, line); !r) return broke(r.error().text, r.error());
            if (line.empty()) return std::nullopt;
          }
        }
        if (received + size > cap) return tooLarge();
        while (size > 0) {
          auto got = take(size);
          if (!got) return broke(got.error().text, got.error());
          size -= *got;
        }
        if (auto r = ReadLine(deadline, line); !r) return broke(r.error().text, r.error());
        if (!line.empty()) return broke("no line break after a chunk");
      }
    }
    // No framing: the body runs to the end of the connection, which only an error or the deadline
    // can cut short.
    for (;;) {
      auto got = take(in_.empty() ? 65536 : in_.size());
      if (!got) {
        if (got.error().text == closed) {
          conn_.reset();
          return std::nullopt;
        }
        return cut(Format("%d bytes: ", static_cast<unsigned long long>(received)) + got.error().text, got.error());
      }
      if (*got == 0) return tooLarge();
    }
  }

  // One line of a chunked body's framing, without its line break. Errors: why it did not come.
  Result<> ReadLine(Deadline deadline, std::string& line) {
    for (;;) {
      size_t end = in_.find("\r\n");
      if (end != std::string::npos) {
        line.assign(in_, 0, end);
        in_.erase(0, end + 2);
        return {};
      }
      if (in_.size() > 64 << 10) return Fail("a framing line longer than 64 KiB");
      char buf[16384];
      auto got = conn_->Read(buf, sizeof buf, deadline);
      if (!got) return std::unexpected(StopReason(got.error()));
      if (*got == 0) return Fail("the connection closed");
      in_.append(buf, *got);
    }
  }

  Options options_;
  std::mutex mu_;
  std::unique_ptr<TlsContext> tls_;  // made on the first https request
  std::unique_ptr<Connection> conn_;
  std::string connKey_;  // conn_'s Route::Key
  std::string in_;       // bytes read from conn_ and not yet used
};

}  // namespace

std::unique_ptr<Client> NewPosixClient(Options options) { return std::make_unique<PosixClient>(std::move(options)); }

std::unique_ptr<Client> NewClient(Options options) { return NewPosixClient(std::move(options)); }

}  // namespace base::http
