#include "loopback/http_server.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "base/strings.h"

namespace loopback {
namespace {

bool SameName(std::string_view a, std::string_view b) { return base::AsciiEqualFold(a, b); }

std::string_view Blankless(std::string_view s) { return base::TrimAscii(s, " \t"); }

bool IsTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// The emptiness test matters: all_of is true for no characters, and the line ": x" would pass as a
// header without a name.
bool IsToken(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), IsTokenChar); }

// Borrows the socket and does not close it; Serve does that once the socket is off the connection
// list.
class PlainStream final : public Stream {
 public:
  explicit PlainStream(net::Socket s) : s_(s) {}
  long Read(char* buf, size_t cap, int timeoutMs) override { return net::Receive(s_, buf, cap, timeoutMs); }
  bool Write(std::string_view bytes) override { return net::SendAll(s_, bytes); }

 private:
  net::Socket s_;
};

// How a request's body is framed.
struct Framing {
  enum Kind { kNone, kLength, kChunked } kind = kNone;
  uint64_t length = 0;
};

// The framing the headers announce; nullopt when they contradict each other or cannot be read.
std::optional<Framing> FramingOf(const HttpRequest& req) {
  Framing f;
  for (const auto& [name, value] : req.headers) {
    if (SameName(name, "Transfer-Encoding")) {
      // A single "chunked" is the one coding accepted: "gzip, chunked" or a second
      // Transfer-Encoding header gives nullopt.
      if (!SameName(value, "chunked") || f.kind == Framing::kChunked) return std::nullopt;
      f.kind = Framing::kChunked;
    }
  }
  if (f.kind == Framing::kChunked) return f;  // a Content-Length beside it is not the framing
  for (const auto& [name, value] : req.headers) {
    if (!SameName(name, "Content-Length")) continue;
    auto n = base::ParseWholeNumber(value, uint64_t{1} << 50);
    // Repeated lengths pass when they agree: 5 and 5 frame a body of 5 bytes, 1 and 2 are refused.
    if (!n || (f.kind == Framing::kLength && *n != f.length)) return std::nullopt;
    f = {Framing::kLength, *n};
  }
  return f;
}

// Parses `lines`, a head without its blank line, into `req`; false when it breaks the rules.
bool ParseHead(std::string_view lines, const HttpServer::Limits& limits, HttpRequest& req, bool& http10) {
  size_t eol = lines.find("\r\n");
  std::string_view line = lines.substr(0, eol);
  // The first and last blank cut the line in three. "GET /a b HTTP/1.1" yields the target "/a b",
  // refused below for its blank; in "GET /" both are the same blank, so sp2 equals sp1.
  size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (line.size() > limits.headerLine || sp1 == std::string_view::npos || sp2 == sp1) return false;
  std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                   version = line.substr(sp2 + 1);
  if (!IsToken(method) || target.empty() || target.find_first_of(" \t") != std::string_view::npos ||
      (version != "HTTP/1.1" && version != "HTTP/1.0"))
    return false;
  req.method = std::string(method);
  req.target = std::string(target);
  http10 = version == "HTTP/1.0";
  // Each turn starts behind the break found before. The last header has no break after it, so its
  // eol is npos and ends the loop; a head without headers skips it.
  while (eol != std::string_view::npos) {
    size_t start = eol + 2;
    eol = lines.find("\r\n", start);
    line = lines.substr(start, eol == std::string_view::npos ? std::string_view::npos : eol - start);
    size_t colon = line.find(':');
    // A name with blanks around it, or a continuation line, is refused, as is a stray control byte.
    if (line.size() > limits.headerLine || colon == std::string_view::npos || !IsToken(line.substr(0, colon)) ||
        req.headers.size() == limits.headerCount || line.find_first_of(std::string_view("\r\n\0", 3)) != line.npos)
      return false;
    // The first colon splits the line, so "Host: a:80" keeps "a:80" as its value.
    req.headers.push_back({std::string(line.substr(0, colon)), std::string(Blankless(line.substr(colon + 1)))});
  }
  return true;
}

}  // namespace

// The unread bytes of a connection in one buffer of kReadBuffer bytes, filled by one read of
// whatever has arrived. With `raw` set, every byte taken is also copied there.
class HttpServer::Reader {
 public:
  explicit Reader(Stream& stream) : stream_(stream), buffer_(std::make_unique<char[]>(kReadBuffer)) {}

  // The view points into the buffer, and Fill may move those bytes: ask again after each Fill.
  std::string_view Unread() const { return {buffer_.get() + start_, end_ - start_}; }
  // Bytes are copied to raw when taken, not when read, so the start of a following request stays
  // out of this one's copy.
  void Take(size_t n) {
    if (raw) raw->append(buffer_.get() + start_, n);
    start_ += n;
  }
  // Reads more; false at the end, on an error, after `timeoutMs` without data, or when the
  // buffer is full of unread bytes.
  bool Fill(int timeoutMs) {
    if (start_ == end_) {
      start_ = end_ = 0;
    } else if (start_ > 0) {
      // Moving the unread bytes to the front frees the room behind them, so a head or line can go
      // on growing up to the whole buffer.
      std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    if (end_ == kReadBuffer) return false;
    long n = stream_.Read(buffer_.get() + end_, kReadBuffer - end_, timeoutMs);
    if (n <= 0) return false;
    end_ += static_cast<size_t>(n);
    return true;
  }

  // `n` bytes to `sink` (nullptr: dropped) as they arrive.
  bool Exactly(uint64_t n, const BodySink& sink, int timeoutMs) {
    while (n > 0) {
      // With n = 10 and 4 bytes unread, the sink gets those 4 first; Fill then runs for the other
      // 6.
      if (start_ == end_ && !Fill(timeoutMs)) return false;
      size_t take = static_cast<size_t>(std::min<uint64_t>(n, end_ - start_));
      bool more = !sink || sink(Unread().substr(0, take));
      Take(take);
      n -= take;
      if (!more) return false;
    }
    return true;
  }

  // The next line, without its line break, when it is at most `cap` bytes long.
  bool Line(std::string& line, size_t cap, int timeoutMs) {
    for (;;) {
      std::string_view u = Unread();
      size_t eol = u.find("\r\n");
      if (eol != std::string_view::npos) {
        if (eol > cap) return false;
        line = std::string(u.substr(0, eol));
        Take(eol + 2);
        return true;
      }
      // cap + 1 leaves room for a "\r" whose "\n" is still to come: with cap 0 a lone "\r" waits
      // for more, while "ab" fails at once.
      if (u.size() > cap + 1 || !Fill(timeoutMs)) return false;
    }
  }

  bool Chunked(const BodySink& sink, int timeoutMs) {
    std::string line;
    for (;;) {
      if (!Line(line, 1024, timeoutMs)) return false;
      std::string_view size = Blankless(std::string_view(line).substr(0, line.find(';')));  // without extensions
      // Twelve hex digits stay below 2^48, so the conversion cannot overflow. The check also keeps
      // out the sign and the "0x" that strtoull would accept.
      if (size.empty() || size.size() > 12 || size.find_first_not_of("0123456789abcdefABCDEF") != size.npos)
        return false;
      uint64_t n = std::strtoull(std::string(size).c_str(), nullptr, 16);
      if (n == 0) break;
      // A cap of 0 demands the line break right behind the data: size 1 with "ab" leaves "b"
      // before the break and fails.
      if (!Exactly(n, sink, timeoutMs) || !Line(line, 0, timeoutMs)) return false;
    }
    // Trailers are read and dropped. The 101 turns allow 100 of them and the empty line that ends
    // the body.
    for (size_t trailers = 0; trailers <= 100; ++trailers) {
      if (!Line(line, 8 * 1024, timeoutMs)) return false;
      if (line.empty()) return true;
    }
    return false;
  }

  std::string* raw = nullptr;

 private:
  Stream& stream_;
  std::unique_ptr<char[]> buffer_;
  size_t start_ = 0, end_ = 0;
};

const char* ReasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // A code not listed still gets a well-formed status line: 418 goes out as "418 Status".
    default: return "Status";
  }
}

bool HttpRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return SameName(h.first, name); });
}

// An empty value and a missing header look the same here; HasHeader tells them apart.
std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& h : headers)
    if (SameName(h.first, name)) return h.second;
  return {};
}

std::string HttpRequest::Param(std::string_view name) const {
  size_t q = target.find('?');
  if (q == std::string::npos) return {};
  std::string_view query = std::string_view(target).substr(q + 1);
  while (!query.empty()) {
    std::string_view pair = query.substr(0, query.find('&'));
    // The min covers the last pair, which has no "&" behind it: for "a=1&b=2" the first turn
    // removes 4 characters, the second 3 rather than 4.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) return eq == std::string_view::npos ? "" : std::string(pair.substr(eq + 1));
  }
  return {};
}

HttpServer::~HttpServer() { Stop(); }

// The pattern is compiled here, so a malformed one throws std::regex_error at registration, not
// during a request.
void HttpServer::Handle(std::string method, std::string pathPattern, Handler handler) {
  routes_.push_back({std::move(method), std::regex(pathPattern), std::move(handler), nullptr, false});
}

void HttpServer::HandleStream(std::string method, std::string pathPattern, StreamHandler handler) {
  routes_.push_back({std::move(method), std::regex(pathPattern), nullptr, std::move(handler), false});
}

void HttpServer::HandleHead(std::string method, std::string pathPattern, Handler handler) {
  routes_.push_back({std::move(method), std::regex(pathPattern), std::move(handler), nullptr, true});
}

base::Result<int> HttpServer::Listen(int port, const char* address) {
  std::string error;
  listener_ = net::Listen(port, port_, error, address);
  if (listener_ == net::kNoSocket) return base::Fail(error);
  return port_;
}

void HttpServer::Start() {
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      int peer = 0;
      net::Socket c = net::Accept(listener_, &peer);
      // Stop closes the listener to wake this thread; any failed accept ends the loop as well.
      if (c == net::kNoSocket) return;
      ++accepted_;
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) {
        net::Close(c);
        return;
      }
      // The threads of connections that have ended are joined here: a long-lived server keeps none.
      for (auto it = workers_.begin(); it != workers_.end();) {
        // Only finished workers are joined: Serve needs mu_ to take its socket off the list, so
        // waiting for a running one under this lock would deadlock. done is set after Serve has
        // returned.
        if (!*it->done) {
          ++it;
          continue;
        }
        it->thread.join();
        it = workers_.erase(it);
      }
      connections_.push_back(c);
      // The flag is shared because the thread may set it before its Worker is in the list.
      auto done = std::make_shared<std::atomic<bool>>(false);
      workers_.push_back({std::thread([this, c, peer, done] {
                            Serve(c, peer);
                            *done = true;
                          }),
                          done});
    }
  });
}

void HttpServer::Stop(std::chrono::milliseconds grace) {
  stopping_ = true;
  if (listener_ != net::kNoSocket) {
    net::ShutDown(listener_);
    net::Close(listener_);
    listener_ = net::kNoSocket;
  }
  // With the acceptor gone, no worker can be added after the swap below and be left unjoined.
  if (acceptor_.joinable()) acceptor_.join();
  std::list<Worker> workers;
  {
    std::unique_lock<std::mutex> lock(mu_);
    idle_.wait_for(lock, grace, [this] { return busy_ == 0; });
    // Shutting down wakes threads blocked on a read or write; the sockets are closed by their own
    // Serve.
    for (net::Socket c : connections_) net::ShutDown(c);
    // The list is taken out under the lock and joined after its release, as each ending Serve
    // still has to lock mu_.
    workers.swap(workers_);
  }
  for (auto& w : workers) w.thread.join();
}

void HttpServer::Busy(int delta) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    busy_ += delta;
  }
  idle_.notify_all();
}

void HttpServer::Serve(net::Socket c, int peerPort) {
  // Bounds each write (a client that takes no answer) and a TLS handshake's reads.
  net::SetTimeouts(c, static_cast<int>(limits_.read.count()));
  std::unique_ptr<Stream> stream = streams_ ? streams_(c) : std::make_unique<PlainStream>(c);
  if (stream) {
    Reader in(*stream);
    while (!stopping_ && ServeOne(*stream, in, peerPort)) {}
    stream->Finish();
    stream.reset();
  }
  // The socket leaves the list before it is closed, so Stop never shuts down a number the system
  // has already given to another socket.
  {
    std::lock_guard<std::mutex> lock(mu_);
    connections_.erase(std::remove(connections_.begin(), connections_.end(), c), connections_.end());
  }
  net::Close(c);
}

bool HttpServer::ServeOne(Stream& stream, Reader& in, int peerPort) {
  const int readMs = static_cast<int>(limits_.read.count());
  auto refuse = [&] {
    stream.Write(std::string("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n") +
                 (limits_.announceClose ? "Connection: close\r\n\r\n" : "\r\n"));
    return false;
  };

  HttpRequest req;
  req.remotePort = peerPort;
  in.raw = limits_.keepRaw ? &req.raw : nullptr;
  size_t end;
  for (;;) {
    std::string_view unread = in.Unread();
    end = unread.find("\r\n\r\n");
    if (end != std::string_view::npos) break;
    if (unread.size() > limits_.headerBytes) return refuse();
    // The next request of a kept-alive connection may be long in coming; a request begun is not.
    if (!in.Fill(static_cast<int>(unread.empty() ? limits_.idle.count() : readMs))) {
      return unread.empty() ? false : refuse();
    }
  }
  req.head = std::string(in.Unread().substr(0, end + 4));
  in.Take(end + 4);
  bool http10 = false;
  std::optional<Framing> framing;
  if (req.head.size() > limits_.headerBytes ||
      !ParseHead(std::string_view(req.head).substr(0, end), limits_, req, http10) || !(framing = FramingOf(req)))
    return refuse();
  if (stopping_) return false;

  // A request counts as being answered from its head until its answer is written.
  Busy(+1);
  struct Done {
    HttpServer* server;
    ~Done() { server->Busy(-1); }
  } done{this};
  if (onHead_) onHead_(req);

  std::string path = req.target.starts_with("/") ? req.target.substr(0, req.target.find('?')) : req.target;
  const Route* route = nullptr;
  std::smatch m;
  for (const Route& r : routes_) {
    if ((r.method == "*" || r.method == req.method) && std::regex_match(path, m, r.pattern)) {
      route = &r;
      break;
    }
  }
  const std::string connection(Blankless(req.Header("Connection")));
  bool close = http10 ? !SameName(connection, "keep-alive") : SameName(connection, "close");
  auto readBody = [&](const BodySink& sink) {
    switch (framing->kind) {
      case Framing::kLength: return in.Exactly(framing->length, sink, readMs);
      case Framing::kChunked: return in.Chunked(sink, readMs);
      default: return true;
    }
  };
  HttpResponse res;
  res.status = 404;
  auto run = [&](const std::function<void()>& handler) {
    for (const auto& group : m) req.matches.push_back(group.str());
    res.status = 200;
    try {
      handler();
    } catch (const std::exception&) {
      res = HttpResponse{};
      res.status = 500;
      close = true;
    }
  };
  bool bodyArrived = true;
  if (route && route->headOnly) {
    close = true;
    run([&] { route->handler(req, res); });
  } else {
    if (SameName(req.Header("Expect"), "100-continue") && !stream.Write("HTTP/1.1 100 Continue\r\n\r\n")) return false;
    if (route && route->streamHandler) {
      bool read = false;
      BodyReader reader = [&](const BodySink& sink) {
        if (read) return false;
        read = true;
        return bodyArrived = readBody(sink);
      };
      run([&] { route->streamHandler(req, res, reader); });
      if (!read) bodyArrived = readBody(nullptr);
    } else {
      if (framing->kind == Framing::kLength) req.body.reserve(std::min<uint64_t>(framing->length, 64 << 20));
      bodyArrived = readBody([&req](std::string_view piece) {
        req.body.append(piece);
        return true;
      });
      if (bodyArrived && route) run([&] { route->handler(req, res); });
    }
  }
  in.raw = nullptr;
  if (!bodyArrived) return refuse();

  if (!res.raw.empty()) {
    for (const std::string& piece : res.raw) {
      if (res.pause.count() > 0) std::this_thread::sleep_for(res.pause);
      if (!stream.Write(piece)) return false;
    }
    return res.rawKeepsConnection && !close;
  }
  if (res.rawStream) {
    res.rawStream([&](std::string_view piece) { return stream.Write(piece); });
    return false;
  }
  if (res.drop) return false;
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + ReasonPhrase(res.status) + "\r\n";
  for (const auto& [name, value] : res.headers) out += name + ": " + value + "\r\n";
  if (close && limits_.announceClose) out += "Connection: close\r\n";
  bool ok;
  if (res.stream) {
    out += "Transfer-Encoding: chunked\r\n\r\n";
    ok = stream.Write(out);
    if (ok) {
      res.stream([&](std::string_view piece) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        return piece.empty() || (stream.Write(size) && stream.Write(piece) && stream.Write("\r\n"));
      });
      ok = stream.Write("0\r\n\r\n");
    }
  } else {
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n\r\n";
    // A small answer goes out in one write (one packet); a large body is not copied.
    constexpr size_t kCopied = 64 * 1024;
    if (res.body.size() <= kCopied) {
      ok = stream.Write(out + res.body);
    } else {
      ok = stream.Write(out) && stream.Write(res.body);
    }
  }
  return ok && !close;
}

}  // namespace loopback
