#include "support/http_test_server.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "support/socket.h"

namespace support {
namespace {

loopback::HttpServer::Limits TestLimits() {
  loopback::HttpServer::Limits limits;
  limits.idle = std::chrono::seconds(30);
  limits.keepRaw = true;
  limits.announceClose = false;
  return limits;
}

}  // namespace

TestHttpServer::TestHttpServer(std::string urlHost, const std::string& bindAddress)
    : HttpServer(TestLimits()), urlHost_(std::move(urlHost)) {
  if (auto bound = Listen(0, bindAddress.c_str()); !bound && bindAddress == "127.0.0.1") {
    std::fprintf(stderr, "TestHttpServer: cannot listen on 127.0.0.1: %s\n", bound.error().text.c_str());
    std::abort();
  }
}

TestHttpServer::~TestHttpServer() { Stop(); }

namespace {
std::mutex heldMu;
std::map<int, net::Socket> held;  // the ports of ClosedPortURL, by number
}  // namespace

std::string ClosedPortURL() {
  // The port stays bound, never listening, until the test process ends or lets it go: a port
  // closed again could be handed at once to a server that a test running beside this one starts,
  // which would then answer for the "unreachable" service.
  int port = 0;
  net::Socket s = net::BindOnLoopback(port);
  if (s == net::kNoSocket) {
    std::fprintf(stderr, "ClosedPortURL: no port could be bound on 127.0.0.1\n");
    std::abort();
  }
  std::lock_guard<std::mutex> lock(heldMu);
  held[port] = s;
  return "http://127.0.0.1:" + std::to_string(port);
}

void ReleaseClosedPort(const std::string& url) {
  const int port = std::atoi(url.substr(url.rfind(':') + 1).c_str());
  std::lock_guard<std::mutex> lock(heldMu);
  auto it = held.find(port);
  if (it == held.end()) return;
  net::Close(it->second);
  held.erase(it);
}

RawCapture::RawCapture(std::string response) {
  server_.Handle("*", ".*", [this, response](const TestHttpRequest& req, TestHttpResponse& res) {
    if (response.empty()) {
      res.drop = true;
    } else {
      res.raw = {response};
    }
    std::lock_guard<std::mutex> lock(mu_);
    // A promise takes one value, and a second set_value would throw, so later requests get the
    // same answer but are not recorded.
    if (captured_) return;
    captured_ = true;
    promise_.set_value(req.raw);
  });
  server_.Start();
}

std::string RawCapture::Request() {
  // A promise hands out its future once, so call this once per object.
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
