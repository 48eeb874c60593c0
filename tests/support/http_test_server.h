// A small HTTP/1.1 server on 127.0.0.1 for the transport's contract tests, built on Linux and on
// Windows alike (the other test servers use cpp-httplib, which exists for Linux only here). It
// keeps connections alive, reads bodies by Content-Length, and answers what a handler sets:
//
//   support::TestHttpServer server;                    // port chosen by the system
//   server.Handle("GET", "/loop/(\\d+)", [](const support::TestHttpRequest& req, support::TestHttpResponse& res) {
//     res.status = 302;
//     res.headers.push_back({"Location", "/loop/" + req.matches[1]});
//   });
//   server.Start();
//   server.URL("/loop/0")                              // "http://127.0.0.1:PORT/loop/0"
// Handlers run on server threads, one per connection. The server stops when the object goes.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/socket.h"

namespace support {

struct TestHttpRequest {
  std::string method;
  std::string target;  // as on the request line: "/p?q" or, through a proxy, "http://host/p?q"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::vector<std::string> matches;  // the route's regular expression groups, [0] the whole path
  int remotePort = 0;

  bool HasHeader(std::string_view name) const;
  std::string Header(std::string_view name) const;  // the first value, "" when absent
};

struct TestHttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the body is sent chunked: the function gets a writer for each chunk and returns
  // when the body is complete.
  std::function<void(const std::function<bool(std::string_view)>& write)> stream;
  // When set, the connection is closed without an answer, as by a service that went away after
  // reading the request.
  bool drop = false;

  void SetContent(std::string content, std::string type) {
    body = std::move(content);
    headers.push_back({"Content-Type", std::move(type)});
  }
};

class TestHttpServer {
 public:
  using Handler = std::function<void(const TestHttpRequest&, TestHttpResponse&)>;

  explicit TestHttpServer(std::string urlHost = "127.0.0.1");
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // `pathPattern` must match the whole path (the target without its query); a request through a
  // proxy is matched with its whole target. Routes are tried in the order they were added.
  void Handle(std::string method, std::string pathPattern, Handler handler);
  void Start();
  int port() const { return port_; }
  std::string URL(const std::string& path = "") const {
    return "http://" + urlHost_ + ":" + std::to_string(port_) + path;
  }

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };
  void Serve(net::Socket connection, int peerPort);

  std::string urlHost_;
  int port_ = 0;
  net::Socket listener_ = net::kNoSocket;
  std::vector<Route> routes_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<net::Socket> connections_;
  std::vector<std::thread> workers_;
};

}  // namespace support
