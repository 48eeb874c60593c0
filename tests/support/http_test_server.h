// The one HTTP/1.1 test server, on 127.0.0.1, built on Linux and on Windows alike: the loopback
// server of tools/loopback (the stand-in's too), listening from the start. Every loopback service
// a test needs is a set of handlers on it: answers a handler builds, scripted raw bytes
// (RawCapture, ScriptedServer below), the record sink (support/record_sink.h). It keeps
// connections alive, reads bodies by Content-Length or chunked framing, and answers what a
// handler sets:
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

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "loopback/http_server.h"
#include "support/socket.h"

namespace support {

using TestHttpRequest = loopback::HttpRequest;
using TestHttpResponse = loopback::HttpResponse;

// The server listens from its construction and stops when the object goes; its connections wait
// 30 s for a next request, it keeps every request's raw bytes, and it never adds a
// "Connection: close" of its own.
class TestHttpServer : public loopback::HttpServer {
 public:
  // `urlHost` is the name URL() uses: "localhost" gives the same address under another host name.
  // `bindAddress` is the IPv4 address it listens on: the loopback, or one of this machine's own
  // (net::OwnIPv4Addresses) for a service that is not on the loopback; Listening() tells whether
  // it could.
  explicit TestHttpServer(std::string urlHost = "127.0.0.1", const std::string& bindAddress = "127.0.0.1");
  bool Listening() const { return port() != 0; }
  ~TestHttpServer();

  std::string URL(const std::string& path = "") const {
    return "http://" + urlHost_ + ":" + std::to_string(port()) + path;
  }

 private:
  std::string urlHost_;
};

// Where a connection is refused: "http://127.0.0.1:PORT" with a loopback port that this process
// keeps bound, never listening, until it ends, so no other server can take it meanwhile.
std::string ClosedPortURL();
// Lets the port of a ClosedPortURL go, for a test that then starts a server on it.
void ReleaseClosedPort(const std::string& url);

// Keeps the first request's exact bytes (head and body), which a parsing server would normalise
// (an empty header, header order), and answers `response` verbatim, then closes.
//
//   support::RawCapture raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
//   ... request to raw.URL("/x") ...
//   std::string request = raw.Request();   // waits up to 10 s for the request
// An empty `response` closes the connection without a word.
class RawCapture {
 public:
  explicit RawCapture(std::string response);
  std::string URL(const std::string& path = "") const { return server_.URL(path); }
  // The raw request (head and body); empty when none arrived within 10 seconds.
  std::string Request();

 private:
  std::mutex mu_;
  bool captured_ = false;
  std::promise<std::string> promise_;
  TestHttpServer server_;  // last: stopped before the members its handler uses go
};

// Answers every request with the same scripted bytes, for answers no real server gives: cut
// short, broken chunked framing, a trickle. It writes `pieces` in order with `pause` before each,
// and closes; with `readBody` false it answers on the request head alone.
//
//   support::ScriptedServer cut({"HTTP/1.1 200 OK\r\n"});       // status line, then closed
//   ... request to cut.URL("/x") ...
//   cut.Heads()                                                 // request heads received so far
class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<std::string> pieces, std::chrono::milliseconds pause = {}, bool readBody = true);
  std::string URL(const std::string& path = "") const { return server_.URL(path); }
  int port() const { return server_.port(); }
  std::vector<std::string> Heads() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> heads_;
  TestHttpServer server_;  // last: stopped before the members its handler uses go
};

}  // namespace support
