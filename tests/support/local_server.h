// A tiny HTTP server inside the test process, for tests that need an answer the stand-in does not
// give (a redirect chain, a server that never answers, a precise header check).
//
//   support::LocalServer server;   // 127.0.0.1 (or `host`), a port chosen by the system
//   server.http().Get("/x", [](const httplib::Request&, httplib::Response& res) { ... });
//   server.Start();                 // after the routes are installed
//   server.URL("/x")                // "http://127.0.0.1:PORT/x"
// The server stops when the object goes away. Handlers run on server threads.
#pragma once

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <vector>
#include <string>
#include <thread>
#include <future>

#include "base/strings.h"

namespace support {

class LocalServer {
 public:
  // `host` is "127.0.0.1" unless a test needs the name "localhost" (same address, another host).
  explicit LocalServer(std::string urlHost = "127.0.0.1") : urlHost_(std::move(urlHost)) {
    server_.set_tcp_nodelay(true);  // no delayed-acknowledgement stall between head and body
    port_ = server_.bind_to_any_port("127.0.0.1");
  }
  ~LocalServer() { Stop(); }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  httplib::Server& http() { return server_; }
  // Starts serving; connections made before this wait in the listen queue.
  void Start() {
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  void Stop() {
    if (!thread_.joinable()) return;
    // stop() is a no-op until the serving loop runs, so wait for it first.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_.is_running() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  // "http://HOST:PORT" + path, HOST being the name given at construction.
  std::string URL(const std::string& path = "") const {
    return "http://" + urlHost_ + ":" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  std::string urlHost_;
  int port_ = -1;
  std::thread thread_;
};

namespace detail {

// A listening socket on 127.0.0.1 at a port the system picks, which goes to `port`.
inline int ListenOnLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 16);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// What arrives of one request on connection `c` within 10 s: the head, and with `withBody` the
// body its Content-Length declares.
inline std::string ReadRequest(int c, bool withBody) {
  timeval tv{10, 0};
  ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string got;
  char buf[65536];
  size_t want = std::string::npos;
  for (;;) {
    size_t head = got.find("\r\n\r\n");
    if (head != std::string::npos && want == std::string::npos) {
      want = head + 4;
      if (withBody) {
        std::string lower = base::AsciiLower(std::string_view(got).substr(0, head));
        size_t cl = lower.find("\r\ncontent-length:");
        if (cl != std::string::npos) want += std::stoul(lower.substr(cl + 18));
      }
    }
    if (want != std::string::npos && got.size() >= want) return got;
    ssize_t n = ::recv(c, buf, sizeof buf, 0);
    if (n <= 0) return got;
    got.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace detail

// Accepts one connection on 127.0.0.1, keeps the raw request head and the body (as declared by
// Content-Length), answers `response` verbatim and closes. For checks on the exact bytes that
// arrive, which a parsing server would normalise (an empty header, header order).
//
//   support::RawCapture raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
//   ... request to raw.URL("/x") ...
//   std::string request = raw.Request();   // waits up to 10 s for the request
class RawCapture {
 public:
  explicit RawCapture(std::string response) {
    fd_ = detail::ListenOnLoopback(port_);
    thread_ = std::thread([this, response = std::move(response)] {
      std::string got;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c >= 0) {
        got = detail::ReadRequest(c, true);
        ::send(c, response.data(), response.size(), MSG_NOSIGNAL);
        ::close(c);
      }
      promise_.set_value(got);
    });
  }
  ~RawCapture() {
    ::shutdown(fd_, SHUT_RDWR);  // wakes an accept that never got a connection
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  RawCapture(const RawCapture&) = delete;
  RawCapture& operator=(const RawCapture&) = delete;

  std::string URL(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // The raw request (head and body); empty when none arrived within 10 seconds.
  std::string Request() {
    auto f = promise_.get_future();
    return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? f.get() : std::string();
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::promise<std::string> promise_;
  std::thread thread_;
};

// Answers every connection with the same scripted bytes, for answers no real server gives: cut
// short, broken chunked framing, a trickle. Per connection it reads the request head (and, when
// `readBody`, the body its Content-Length declares), writes `pieces` in order with `pause` before
// each, and closes. Connections are served one at a time.
//
//   support::ScriptedServer cut({"HTTP/1.1 200 OK\r\n"});       // status line, then closed
//   ... request to cut.URL("/x") ...
//   cut.Heads()                                                 // request heads received so far
class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<std::string> pieces, std::chrono::milliseconds pause = {}, bool readBody = true)
      : pieces_(std::move(pieces)), pause_(pause), readBody_(readBody) {
    fd_ = detail::ListenOnLoopback(port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);  // wakes the accept
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string URL(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }
  std::vector<std::string> Heads() const {
    std::lock_guard<std::mutex> lock(mu_);
    return heads_;
  }

 private:
  void Serve() {
    while (!stopping_) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR) continue;
        return;
      }
      std::string got = detail::ReadRequest(c, readBody_);
      if (size_t head = got.find("\r\n\r\n"); head != std::string::npos) {
        std::lock_guard<std::mutex> lock(mu_);
        heads_.push_back(got.substr(0, head + 4));
      }
      for (const std::string& piece : pieces_) {
        if (pause_.count() > 0) std::this_thread::sleep_for(pause_);
        if (::send(c, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
      }
      ::close(c);
    }
  }

  std::vector<std::string> pieces_;
  std::chrono::milliseconds pause_;
  bool readBody_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace support
