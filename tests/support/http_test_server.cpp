#include "support/http_test_server.h"

#include <algorithm>
#include <cstdio>

#include "base/strings.h"
#include "support/socket.h"

namespace support {
namespace {

bool SameName(std::string_view a, std::string_view b) { return base::AsciiEqualFold(a, b); }

}  // namespace

bool TestHttpRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return SameName(h.first, name); });
}

std::string TestHttpRequest::Header(std::string_view name) const {
  for (const auto& h : headers)
    if (SameName(h.first, name)) return h.second;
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
  routes_.push_back({std::move(method), std::regex(pathPattern), std::move(handler)});
}

void TestHttpServer::Start() {
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      int peer = 0;
      net::Socket c = net::Accept(listener_, &peer);
      if (c == net::kNoSocket) return;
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
  std::string buffer;
  char chunk[65536];
  auto fill = [&](size_t want) {
    while (buffer.size() < want) {
      long n = net::Receive(c, chunk, sizeof chunk, 30000);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    return true;
  };
  for (;;) {
    size_t head = buffer.find("\r\n\r\n");
    while (head == std::string::npos) {
      if (!fill(buffer.size() + 1)) return finish();
      head = buffer.find("\r\n\r\n");
    }
    TestHttpRequest req;
    req.remotePort = peerPort;
    std::string_view lines(buffer.data(), head);
    size_t eol = lines.find("\r\n");
    std::string_view requestLine = lines.substr(0, eol);
    size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
    req.method = std::string(requestLine.substr(0, sp1));
    req.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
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
    size_t length = req.HasHeader("Content-Length") ? std::stoul(req.Header("Content-Length")) : 0;
    if (!fill(head + 4 + length)) return finish();
    req.body = buffer.substr(head + 4, length);
    buffer.erase(0, head + 4 + length);

    std::string path = req.target.starts_with("/") ? req.target.substr(0, req.target.find('?')) : req.target;
    TestHttpResponse res;
    res.status = 404;
    for (const Route& route : routes_) {
      std::smatch m;
      if (route.method != req.method || !std::regex_match(path, m, route.pattern)) continue;
      for (const auto& group : m) req.matches.push_back(group.str());
      res.status = 200;
      route.handler(req, res);
      break;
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
    if (!ok || SameName(req.Header("Connection"), "close")) return finish();
  }
}

}  // namespace support
