// The POSIX transport: HTTP/1.1 of its own over a socket, TLS through OpenSSL (linked in, so the
// static program needs no shared library; connection_posix.h). The exchange, redirects and
// proxy choice are the shared rules' (exchange.h, addresses.h, proxies.h), the wire format is
// http1.h's; this file moves the bytes.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "base/base64.h"
#include "base/format.h"
#include "base/http/addresses.h"
#include "base/http/client.h"
#include "base/http/connection_posix.h"
#include "base/http/exchange.h"
#include "base/http/http1.h"
#include "base/http/proxies.h"
#include "base/http/redirect_policy.h"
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

using http1::Framing;
using http1::Head;

class PosixClient final : public Client {
 public:
  explicit PosixClient(Options options) : options_(std::move(options)) {}

  Result<Response> Do(const Request& request) override {
    std::lock_guard<std::mutex> lock(mu_);
    return rules::RunExchange(request, options_, nullptr,
                              [&](const Hop& hop, const std::string& wire, const rules::Limit& limit) {
                                limit_ = limit.length;
                                return Perform(request, hop, wire, limit.at);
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
      auto head = http1::ParseHead(text);
      if (!head) return proxyFailure(head.error());
      if (head->Interim()) continue;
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
    http1::RequestHead head{hop.method, target, hop.url.Host, {}, std::nullopt};
    for (const auto& hd : request.headers) {
      if (AsciiEqualFold(hd.name, "authorization") && !hop.sendAuthorization) continue;
      head.fields.push_back(hd);
    }
    if (route.Proxied() && !route.https && !route.proxyAuthorization.empty())
      head.fields.push_back({"Proxy-Authorization", route.proxyAuthorization});
    const std::string& m = hop.method;
    if (hop.withBody || m == "POST" || m == "PUT" || m == "PATCH")
      head.contentLength = hop.withBody ? request.body.Size() : 0;
    return http1::WriteRequestHead(head);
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
        auto parsed = http1::ParseHead(text);
        auto answer = parsed ? ReadAnswer(hop, std::move(*parsed), deadline) : Fail(parsed.error().text);
        conn_.reset();
        return answer;
      }
      conn_.reset();
      return std::unexpected(sent.error());
    }
    size_t interim = 0;
    for (;;) {
      text.clear();
      auto got = ReadHeadText(*conn_, deadline, text);
      if (!text.empty()) answered = true;
      if (!got) {
        conn_.reset();
        const Error& e = got.error();
        if (e.Is(kTimedOut))
          return Fail(Format("timed out waiting for the answer: the exchange's limit of %s ran out", LimitText(limit_)),
                      kTimedOut);
        if (e.Is(kTls)) return std::unexpected(e);
        // A head that breaks the wire format is no answer, and no kind of client.h's.
        if (e.Is(kMalformed) || e.Is(http1::kBareLineFeed)) return Fail(e.text);
        if (text.find("\r\n") == std::string::npos)
          return Fail("connection lost before the status line: " + e.text, kNoStatusLine);
        return Fail("connection lost while reading the answer's header: " + e.text);
      }
      auto parsed = http1::ParseHead(text);
      if (!parsed) {
        conn_.reset();
        return Fail(parsed.error().text);
      }
      // Interim answers are passed over, all of them together within the cap of one head.
      if (parsed->Interim()) {
        interim += text.size() + 4;  // with its empty line
        if (interim <= rules::kMaxHead) continue;
        conn_.reset();
        return Fail(std::string(rules::kHeadTooLong));
      }
      return ReadAnswer(hop, std::move(*parsed), deadline);
    }
  }

  // The request head and body onto conn_. Errors: the body producer's (no kind), a short body,
  // or the connection's (kNoStatusLine, or a time-out and TLS failure as such).
  Result<> Send(const Request& request, const Hop& hop, const std::string& head, Deadline deadline) {
    auto connection = [&](const Error& e) -> std::unexpected<Error> {
      if (e.Is(kTimedOut))
        return Fail(Format("timed out sending the request: the exchange's limit of %s ran out", LimitText(limit_)),
                    kTimedOut);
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
        // The producer's error keeps its kind (a caller may act on it); the connection, its
        // body incomplete, is closed by the caller.
        if (!n) return std::unexpected(n.error());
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
  // The end of the stream where more was expected; the text says "the connection closed".
  static constexpr ErrorKind kClosed{"the connection closed"};

  // Reads up to the end of an answer's head (its empty line) from `c` into `text` (without the
  // empty line); what follows stays in in_. Errors: the connection's, kMalformed for a head too
  // long, http1::kBareLineFeed, and a stream that ends first ("the server closed the connection").
  Result<> ReadHeadText(Connection& c, Deadline deadline, std::string& text) {
    for (;;) {
      auto end = http1::FindHeadEnd(in_);
      if (!end) {
        text = in_;
        return std::unexpected(end.error());
      }
      if (*end) {
        text.assign(in_, 0, **end - 4);
        in_.erase(0, **end);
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

  // The answer whose head is `head`: its body read (or dropped, for a redirect that is followed)
  // by its framing, within the cap and the deadline. The connection is kept only when the body
  // was read to its end, the server keeps it open, and nothing beyond the answer was read.
  Result<rules::HopAnswer> ReadAnswer(const Hop& hop, Head head, Deadline deadline) {
    rules::HopAnswer answer;
    answer.status = head.status;
    answer.headers = std::move(head.fields);
    if (IsRedirect(answer.status)) {
      auto named = std::find_if(answer.headers.begin(), answer.headers.end(),
                                [](const Header& h) { return AsciiEqualFold(h.name, "Location"); });
      if (named != answer.headers.end() && !named->value.empty()) {
        auto resolved = url::ResolveLocation(hop.url, named->value);
        if (!resolved) {
          conn_.reset();
          return std::unexpected(resolved.error());
        }
        answer.location = *resolved;
      }
    }
    const bool keep = answer.location.empty();
    const Framing framing = http1::FramingOf(head, hop.method);
    std::optional<Error> cut = ReadBody(head, framing, deadline, keep ? &answer.body : nullptr);
    if (cut || !conn_ || !http1::Reusable(head, framing, in_.size())) conn_.reset();
    // A followed redirect's body is dropped, whole or not.
    if (keep)
      answer.cutShort = std::move(cut);
    else
      answer.body.clear();
    return answer;
  }

  // Why a body stopped before its end, in words, a time-out keeping its kind.
  Error StopReason(const Error& e) const {
    if (e.Is(kTimedOut)) return Error("the exchange's limit of " + LimitText(limit_) + " ran out", kTimedOut);
    return Error(e.text);
  }

  // Reads the body framed as `framing` says into `out` (dropped when null). Nothing when it was
  // read to its end; otherwise why not (conn_ is reset then, as its stream is no longer at an
  // answer's start): "answer cut short: ..." when the connection closed, failed or ran out of time
  // first, the chunked framing broke, or a body read to the end of a TLS stream ended without
  // close_notify (kCutShort, but kTimedOut for a time-out, which is never worth another try), "answer
  // too large: ..." (no kind) past the cap. A dropped body is read up to kMaxDiscard bytes.
  std::optional<Error> ReadBody(const Head& head, Framing framing, Deadline deadline, std::string* out) {
    if (framing == Framing::kNone) return std::nullopt;
    const uint64_t cap = out ? options_.maxResponseBody : kMaxDiscard;
    uint64_t received = 0;
    auto tooLarge = [&] {
      conn_.reset();
      return Error(Format("answer too large: more than %d bytes", static_cast<unsigned long long>(cap)));
    };
    // "answer cut short: " and what came and why it stopped.
    auto cut = [&](const std::string& what, const Error& cause) {
      conn_.reset();
      if (cause.Is(kTimedOut)) return Error("answer cut short: " + what, kTimedOut);
      return Error("answer cut short: " + what, kCutShort);
    };
    char buf[65536];
    // The next bytes of the stream, at most `n`: what is buffered first, else what a read brings.
    // Errors: the connection's, kClosed at its end.
    auto next = [&](size_t n) -> Result<std::string_view> {
      if (!in_.empty()) return std::string_view(in_).substr(0, n);
      auto read = conn_->Read(buf, std::min(n, sizeof buf), deadline);
      if (!read) return std::unexpected(StopReason(read.error()));
      if (*read == 0) return Fail("the connection closed", kClosed);
      return std::string_view(buf, *read);
    };
    // Marks the first `n` bytes of what `next` gave as used.
    auto used = [&](std::string_view piece, size_t n) {
      if (piece.data() != buf) in_.erase(0, n);
    };
    if (framing == Framing::kLength) {
      const uint64_t length = *head.contentLength;
      if (length > cap) return tooLarge();
      auto of = [&] {
        return Format("%d of %d bytes", static_cast<unsigned long long>(received),
                      static_cast<unsigned long long>(length));
      };
      while (received < length) {
        auto piece = next(static_cast<size_t>(std::min<uint64_t>(length - received, 1 << 20)));
        if (!piece) {
          const Error& e = piece.error();
          return cut(e.Is(kClosed) ? of() : of() + ": " + e.text, e);
        }
        if (out) out->append(*piece);
        received += piece->size();
        used(*piece, piece->size());
      }
      return std::nullopt;
    }
    if (framing == Framing::kChunked) {
      http1::ChunkDecoder chunks(cap);
      auto broke = [&](const Error& cause) {
        return cut(
            Format("%d bytes of a chunked body: ", static_cast<unsigned long long>(chunks.Received())) + cause.text,
            cause);
      };
      while (!chunks.Done()) {
        auto piece = next(sizeof buf);
        if (!piece) return broke(piece.error());
        auto took = chunks.Feed(*piece, out);
        if (!took) {
          if (took.error().Is(http1::kBodyOverLimit)) return tooLarge();
          return broke(Error(took.error().text));
        }
        if (piece->data() == buf) {
          // What came beyond the body stays buffered: it tells that the connection is not reused.
          in_.append(piece->substr(*took));
        } else {
          in_.erase(0, *took);
        }
      }
      return std::nullopt;
    }
    // No framing: the body runs to the end of the stream, which only an error or the deadline can
    // cut short; and over TLS, an end without close_notify.
    for (;;) {
      auto piece = next(sizeof buf);
      if (!piece) {
        const Error& e = piece.error();
        if (!e.Is(kClosed)) return cut(Format("%d bytes: ", static_cast<unsigned long long>(received)) + e.text, e);
        if (auto end = http1::EndOfStream(conn_->Tls(), conn_->CloseNotified()); !end)
          return cut(Format("%d bytes: ", static_cast<unsigned long long>(received)) + end.error().text, end.error());
        conn_.reset();
        return std::nullopt;
      }
      if (received + piece->size() > cap) return tooLarge();
      if (out) out->append(*piece);
      received += piece->size();
      used(*piece, piece->size());
    }
  }

  Options options_;
  // The time limit of the exchange under way, as its time-out texts name it (rules::Limit).
  std::chrono::milliseconds limit_{0};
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
