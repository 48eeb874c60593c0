// The one HTTP/1.1 test server, on 127.0.0.1, built on Linux and on Windows alike. Every loopback
// service a test needs is a set of handlers on it: answers a handler builds, scripted raw bytes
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

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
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
  std::string body;                  // without its chunked framing
  std::string head;                  // the head's bytes as received, through the blank line
  std::string raw;                   // the whole request as received: the head, then the body's bytes
  std::vector<std::string> matches;  // the route's regular expression groups, [0] the whole path
  int remotePort = 0;

  bool HasHeader(std::string_view name) const;
  std::string Header(std::string_view name) const;  // the first value, "" when absent
  // The first value of the query parameter `name` as it appears in the target (not unescaped);
  // "" when absent.
  std::string Param(std::string_view name) const;
  // The request line without its version: "POST /dlms/x".
  std::string Line() const { return method + " " + target; }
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
  // When not empty, these bytes go out instead of an answer built from the fields above, piece by
  // piece with `pause` before each, and the connection closes after them: for answers no real
  // server gives (cut short, broken framing, a trickle).
  std::vector<std::string> raw;
  std::chrono::milliseconds pause{0};

  void SetContent(std::string content, std::string type) {
    body = std::move(content);
    headers.push_back({"Content-Type", std::move(type)});
  }
};

class TestHttpServer {
 public:
  using Handler = std::function<void(const TestHttpRequest&, TestHttpResponse&)>;

  // `urlHost` is the name URL() uses: "localhost" gives the same address under another host name.
  explicit TestHttpServer(std::string urlHost = "127.0.0.1");
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // `method` "*" matches any method. `pathPattern` must match the whole path (the target without
  // its query); a request through a proxy is matched with its whole target. Routes are tried in
  // the order they were added; a request no route takes is answered 404.
  void Handle(std::string method, std::string pathPattern, Handler handler);
  // Like Handle, but the handler answers as soon as the head has arrived, with none of the body
  // read, and the connection closes after the answer: a server that refuses an upload early.
  void HandleHead(std::string method, std::string pathPattern, Handler handler);
  // Runs on each request's head (method, target, headers, head) before its body is read: a server
  // slow to take an upload. Set before Start.
  void OnHead(std::function<void(const TestHttpRequest&)> hook) { onHead_ = std::move(hook); }
  // Starts serving; connections made before this wait in the listen queue.
  void Start();
  int port() const { return port_; }
  std::string URL(const std::string& path = "") const {
    return "http://" + urlHost_ + ":" + std::to_string(port_) + path;
  }
  // Connections accepted so far.
  int Connections() const { return accepted_; }

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
    bool headOnly;
  };
  void Serve(net::Socket connection, int peerPort);

  std::string urlHost_;
  int port_ = 0;
  net::Socket listener_ = net::kNoSocket;
  std::vector<Route> routes_;
  std::function<void(const TestHttpRequest&)> onHead_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<net::Socket> connections_;
  std::vector<std::thread> workers_;
};

// Where a connection is refused: "http://127.0.0.1:PORT" with a loopback port that was free a
// moment ago.
std::string ClosedPortURL();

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
