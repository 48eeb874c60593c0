#include "support/http_test_server.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/strings.h"
#include "support/socket.h"

namespace support {
namespace {

bool SameName(std::string_view a, std::string_view b) { return base::AsciiEqualFold(a, b); }

// The bytes of one connection: what has arrived and is not yet taken, and the way to wait for more.
class Wire {
 public:
  explicit Wire(net::Socket c) : c_(c) {}
  std::string& buffer() { return buffer_; }
  // Waits until at least `want` bytes are buffered; false when the peer goes first.
  bool Fill(size_t want) {
    char chunk[65536];
    while (buffer_.size() < want) {
      long n = net::Receive(c_, chunk, sizeof chunk, 30000);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }
  // The position of `what` at or after `from`, waiting for it to arrive; npos when it never does.
  size_t Find(std::string_view what, size_t from) {
    for (;;) {
      size_t at = buffer_.find(what, from);
      if (at != std::string::npos) return at;
      if (!Fill(buffer_.size() + 1)) return std::string::npos;
    }
  }

 private:
  net::Socket c_;
  std::string buffer_;
};

// Parses `lines`, a head without its blank line, into `req`.
void ParseHead(std::string_view lines, TestHttpRequest& req) {
  size_t eol = lines.find("\r\n");
  std::string_view requestLine = lines.substr(0, eol);
  size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
  req.method = std::string(requestLine.substr(0, sp1));
  if (sp1 != std::string_view::npos && sp2 > sp1) req.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
  while (eol != std::string_view::npos) {
    size_t start = eol + 2;
    eol = lines.find("\r\n", start);
    std::string_view line = lines.substr(start, eol == std::string_view::npos ? std::string_view::npos : eol - start);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    req.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
}

// Reads the body the head of `req` announces, starting at `from` in the wire's buffer, into
// req.body; returns the position after it, or npos when the connection ends first.
size_t ReadBody(Wire& wire, size_t from, TestHttpRequest& req) {
  if (SameName(req.Header("Transfer-Encoding"), "chunked")) {
    for (size_t at = from;;) {
      size_t eol = wire.Find("\r\n", at);
      if (eol == std::string::npos) return eol;
      size_t size = std::strtoull(wire.buffer().c_str() + at, nullptr, 16);
      at = eol + 2;
      if (size == 0) {  // no trailers from these clients: the closing line break alone
        if (!wire.Fill(at + 2)) return std::string::npos;
        return at + 2;
      }
      if (!wire.Fill(at + size + 2)) return std::string::npos;
      req.body.append(wire.buffer(), at, size);
      at += size + 2;
    }
  }
  size_t length = req.HasHeader("Content-Length") ? std::stoul(req.Header("Content-Length")) : 0;
  if (!wire.Fill(from + length)) return std::string::npos;
  req.body = wire.buffer().substr(from, length);
  return from + length;
}

}  // namespace

bool TestHttpRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return SameName(h.first, name); });
}

std::string TestHttpRequest::Header(std::string_view name) const {
  for (const auto& h : headers)
    if (SameName(h.first, name)) return h.second;
  return {};
}

std::string TestHttpRequest::Param(std::string_view name) const {
  size_t q = target.find('?');
  if (q == std::string::npos) return {};
  std::string_view query = std::string_view(target).substr(q + 1);
  while (!query.empty()) {
    std::string_view pair = query.substr(0, query.find('&'));
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) return eq == std::string_view::npos ? "" : std::string(pair.substr(eq + 1));
  }
  return {};
}

TestHttpServer::TestHttpServer(std::string urlHost) : urlHost_(std::move(urlHost)) {
  listener_ = net::ListenOnLoopback(port_);
}

TestHttpServer::~TestHttpServer() {
  stopping_ = true;
  net::ShutDown(listener_);
  net::Close(listener_);
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (net::Socket c : connections_) net::ShutDown(c);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.join();
}

void TestHttpServer::Handle(std::string method, std::string pathPattern, Handler handler) {
  routes_.push_back({std::move(method), std::regex(pathPattern), std::move(handler), false});
}

void TestHttpServer::HandleHead(std::string method, std::string pathPattern, Handler handler) {
  routes_.push_back({std::move(method), std::regex(pathPattern), std::move(handler), true});
}

void TestHttpServer::Start() {
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      int peer = 0;
      net::Socket c = net::Accept(listener_, &peer);
      if (c == net::kNoSocket) return;
      ++accepted_;
      std::lock_guard<std::mutex> lock(mu_);
      connections_.push_back(c);
      workers_.emplace_back([this, c, peer] { Serve(c, peer); });
    }
  });
}

void TestHttpServer::Serve(net::Socket c, int peerPort) {
  // The socket leaves the list before it is closed, so the destructor never shuts down a number
  // the system has already given to another socket.
  auto finish = [this, c] {
    {
      std::lock_guard<std::mutex> lock(mu_);
      connections_.erase(std::remove(connections_.begin(), connections_.end(), c), connections_.end());
    }
    net::Close(c);
  };
  Wire wire(c);
  for (;;) {
    size_t end = wire.Find("\r\n\r\n", 0);
    if (end == std::string::npos) return finish();
    TestHttpRequest req;
    req.remotePort = peerPort;
    req.head = wire.buffer().substr(0, end + 4);
    ParseHead(std::string_view(wire.buffer()).substr(0, end), req);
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
    bool closeAfter = route && route->headOnly;
    if (!closeAfter) {
      if (SameName(req.Header("Expect"), "100-continue") && !net::SendAll(c, "HTTP/1.1 100 Continue\r\n\r\n")) {
        return finish();
      }
      size_t after = ReadBody(wire, end + 4, req);
      if (after == std::string::npos) return finish();
      req.raw = wire.buffer().substr(0, after);
      wire.buffer().erase(0, after);
    } else {
      req.raw = req.head;
    }

    TestHttpResponse res;
    res.status = 404;
    if (route) {
      for (const auto& group : m) req.matches.push_back(group.str());
      res.status = 200;
      route->handler(req, res);
    }
    if (!res.raw.empty()) {
      for (const std::string& piece : res.raw) {
        if (res.pause.count() > 0) std::this_thread::sleep_for(res.pause);
        if (!net::SendAll(c, piece)) break;
      }
      return finish();
    }
    if (res.drop) return finish();
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + net::ReasonPhrase(res.status) + "\r\n";
    for (const auto& [name, value] : res.headers) out += name + ": " + value + "\r\n";
    bool ok;
    if (res.stream) {
      out += "Transfer-Encoding: chunked\r\n\r\n";
      ok = net::SendAll(c, out);
      if (ok) {
        res.stream([&](std::string_view piece) {
          char size[32];
          std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
          return piece.empty() || (net::SendAll(c, size) && net::SendAll(c, piece) && net::SendAll(c, "\r\n"));
        });
        ok = net::SendAll(c, "0\r\n\r\n");
      }
    } else {
      out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n\r\n" + res.body;
      ok = net::SendAll(c, out);
    }
    if (!ok || closeAfter || SameName(req.Header("Connection"), "close")) return finish();
  }
}

std::string ClosedPortURL() {
  int port = 0;
  net::Close(net::ListenOnLoopback(port));  // the port is free again, and nothing listens on it
  return "http://127.0.0.1:" + std::to_string(port);
}

RawCapture::RawCapture(std::string response) {
  server_.Handle("*", ".*", [this, response](const TestHttpRequest& req, TestHttpResponse& res) {
    if (response.empty()) {
      res.drop = true;
    } else {
      res.raw = {response};
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (captured_) return;
    captured_ = true;
    promise_.set_value(req.raw);
  });
  server_.Start();
}

std::string RawCapture::Request() {
  auto f = promise_.get_future();
  return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? f.get() : std::string();
}

ScriptedServer::ScriptedServer(std::vector<std::string> pieces, std::chrono::milliseconds pause, bool readBody) {
  auto answer = [this, pieces, pause](const TestHttpRequest& req, TestHttpResponse& res) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      heads_.push_back(req.head);
    }
    res.raw = pieces;
    res.pause = pause;
    res.drop = pieces.empty();
  };
  if (readBody) {
    server_.Handle("*", ".*", answer);
  } else {
    server_.HandleHead("*", ".*", answer);
  }
  server_.Start();
}

std::vector<std::string> ScriptedServer::Heads() const {
  std::lock_guard<std::mutex> lock(mu_);
  return heads_;
}

}  // namespace support
