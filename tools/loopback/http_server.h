// A small HTTP/1.1 server on 127.0.0.1: the stand-in's (tools/standin) and the tests' test server
// (tests/support/http_test_server.h) alike, on Linux and on Windows.
//
//   loopback::HttpServer server;
//   server.Handle("GET", "/items/(\\d+)", [](const loopback::HttpRequest& req, loopback::HttpResponse& res) {
//     res.SetContent("item " + req.matches[1], "text/plain");
//   });
//   auto port = server.Listen(0);                        // 0: a port the system picks
//   server.Start();
//   ...
//   server.Stop(std::chrono::seconds(5));                // waits for the requests being answered
//
// Routes are tried in the order they were added: `method` "*" matches any method, and the
// pattern must match the whole path (the target without its query; a proxy's absolute target is
// matched whole). A request no route takes is answered 404.
//
// Rules of the wire: connections are kept alive (HTTP/1.0 only when asked), request bodies come
// by Content-Length or chunked framing, "Expect: 100-continue" gets its interim answer, and the
// connection is read in large pieces (kReadBuffer) so that hundreds of megabytes arrive at
// loopback speed. A request that breaks the rules (request line, header syntax, a head over its
// limits, framing, a body cut short) is answered 400 and its connection closed. A client silent
// for the time limits is let go. Each connection runs on its own thread, as do its handlers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/result.h"
#include "loopback/socket.h"

namespace loopback {

inline constexpr size_t kReadBuffer = 256 * 1024;

struct HttpRequest {
  std::string method;
  std::string target;  // as on the request line: "/p?q" or, through a proxy, "http://host/p?q"
  std::vector<std::pair<std::string, std::string>> headers;  // in order, values without outer blanks
  std::string body;                                          // without its chunked framing; empty for a streaming route
  std::string head;                                          // the head's bytes as received, through the blank line
  std::string raw;                   // with HttpServer::Limits::keepRaw: the head, then the body's bytes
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

struct HttpResponse {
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
  // With `raw`: the connection stays open after those bytes and serves the next request as any
  // other, for answers that carry bytes beyond their end (a second answer glued on, a stray line
  // break) which a client must not take for the answer to its next request.
  bool rawKeepsConnection = false;
  // When set, the bytes it writes go out instead of an answer, and the connection closes after
  // them, as with `raw`: for raw answers too large to hold. The writer returns false once the
  // client has gone.
  std::function<void(const std::function<bool(std::string_view)>& write)> rawStream;

  void SetContent(std::string content, std::string type) {
    body = std::move(content);
    headers.push_back({"Content-Type", std::move(type)});
  }
};

// The reason phrase of a status line; clients go by the code alone.
const char* ReasonPhrase(int status);

// The bytes of one connection: the socket itself, or TLS over it (HttpServer::SetStreams).
class Stream {
 public:
  virtual ~Stream() = default;
  // Up to `cap` bytes; 0 at the end, negative on an error or after `timeoutMs` without data.
  virtual long Read(char* buf, size_t cap, int timeoutMs) = 0;
  // All of `bytes`; false when the peer has gone.
  virtual bool Write(std::string_view bytes) = 0;
  // Ends the exchange before the socket closes (TLS: its closing message) after a clean one.
  virtual void Finish() {}
};

class HttpServer {
 public:
  using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
  // A streaming route's body: each piece as it arrives goes to `sink` (which returns false to give
  // up); false when the body did not arrive whole. The server answers such a request 400 itself.
  using BodySink = std::function<bool(std::string_view piece)>;
  using BodyReader = std::function<bool(const BodySink& sink)>;
  using StreamHandler = std::function<void(const HttpRequest&, HttpResponse&, const BodyReader& read)>;
  // Makes the stream of a new connection (a TLS handshake); nullptr drops the connection.
  using StreamFactory = std::function<std::unique_ptr<Stream>(net::Socket socket)>;

  struct Limits {
    std::chrono::milliseconds idle{std::chrono::seconds(5)};   // for a kept-alive connection's next request
    std::chrono::milliseconds read{std::chrono::seconds(30)};  // for each piece of a request begun, and each write
    size_t headerLine = 8 * 1024;  // the request line and each header line, without the line break
    size_t headerBytes = 64 * 1024;
    size_t headerCount = 100;
    bool keepRaw = false;       // fill HttpRequest::raw (a copy of every byte of the request)
    bool announceClose = true;  // "Connection: close" on the answer after which the server closes
  };

  HttpServer() = default;
  explicit HttpServer(Limits limits) : limits_(limits) {}
  ~HttpServer();  // Stop() with no grace
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Routes; add them before Start.
  void Handle(std::string method, std::string pathPattern, Handler handler);
  // Like Handle, but the handler reads the body itself, piece by piece (a large upload).
  void HandleStream(std::string method, std::string pathPattern, StreamHandler handler);
  // Like Handle, but the handler answers as soon as the head has arrived, with none of the body
  // read, and the connection closes after the answer: a server that refuses an upload early.
  void HandleHead(std::string method, std::string pathPattern, Handler handler);
  // Runs on each request's head (method, target, headers, head) before its body is read.
  void OnHead(std::function<void(const HttpRequest&)> hook) { onHead_ = std::move(hook); }
  // Connections get their stream from `factory` (TLS) instead of the bare socket.
  void SetStreams(StreamFactory factory) { streams_ = std::move(factory); }

  // Listens on 127.0.0.1:`port` (0: a port the system picks), or on another IPv4 `address` of this
  // machine; the port, or why it cannot be had.
  base::Result<int> Listen(int port, const char* address = "127.0.0.1");
  // Serves on threads of its own; connections made before this wait in the listen queue.
  void Start();
  // Stops accepting, waits for the requests being answered (at most `grace`), then closes every
  // connection and waits for their threads. Idle kept-alive connections are not waited for.
  void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(0));

  int port() const { return port_; }
  // Connections accepted so far.
  int Connections() const { return accepted_; }

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
    StreamHandler streamHandler;
    bool headOnly = false;
  };
  class Reader;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void Serve(net::Socket connection, int peerPort);
  bool ServeOne(Stream& stream, Reader& in, int peerPort);
  void Busy(int delta);

  Limits limits_;
  int port_ = 0;
  net::Socket listener_ = net::kNoSocket;
  std::vector<Route> routes_;
  std::function<void(const HttpRequest&)> onHead_;
  StreamFactory streams_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mu_;
  std::condition_variable idle_;
  int busy_ = 0;
  std::vector<net::Socket> connections_;
  std::list<Worker> workers_;
};

}  // namespace loopback
