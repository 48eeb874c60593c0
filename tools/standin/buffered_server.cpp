#include "buffered_server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace standin {
namespace {

int Milliseconds(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

// Waits until `sock` is ready for `events` or `ms` passed; false on timeout or error.
bool Ready(socket_t sock, short events, int ms) {
  pollfd p{sock, events, 0};
  for (;;) {
    int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

void Address(socket_t sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof(addr);
  int r = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
               : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  if (r != 0) return;
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof(host), service, sizeof(service),
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return;
  ip = host;
  port = std::atoi(service);
}

// A connection's bytes through one buffer: a read the buffer can serve is a copy; otherwise one
// system read (or TLS read) fills it with whatever has arrived. Reads and writes wait at most the
// server's timeouts, as the library's own streams do.
class BufferedStream final : public httplib::Stream {
 public:
  BufferedStream(socket_t sock, SSL* ssl, const ConnectionLimits& limits)
      : sock_(sock),
        ssl_(ssl),
        readMs_(Milliseconds(limits.readTimeoutSec, limits.readTimeoutUsec)),
        writeMs_(Milliseconds(limits.writeTimeoutSec, limits.writeTimeoutUsec)),
        buffer_(std::make_unique<char[]>(kReadBuffer)) {}

  bool is_readable() const override { return Pending() || Ready(sock_, POLLIN, readMs_); }
  bool is_writable() const override { return Ready(sock_, POLLOUT, writeMs_); }

  ssize_t read(char* ptr, size_t size) override {
    if (start_ == end_) {
      // A read as large as the buffer goes straight to the caller.
      if (size >= kReadBuffer) return Receive(ptr, size);
      ssize_t n = Receive(buffer_.get(), kReadBuffer);
      if (n <= 0) return n;
      start_ = 0;
      end_ = static_cast<size_t>(n);
    }
    size_t n = std::min(size, end_ - start_);
    std::memcpy(ptr, buffer_.get() + start_, n);
    start_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    if (ssl_) {
      int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
      return n > 0 ? n : -1;
    }
    for (;;) {
      ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(sock_, false, ip, port); }
  socket_t socket() const override { return sock_; }

  // Whether a next request has begun within `ms`: bytes already here, or arriving.
  bool AwaitRequest(int ms) const { return Pending() || Ready(sock_, POLLIN, ms); }

 private:
  bool Pending() const { return start_ < end_ || (ssl_ && SSL_pending(ssl_) > 0); }

  ssize_t Receive(char* ptr, size_t size) {
    if (!(ssl_ && SSL_pending(ssl_) > 0) && !Ready(sock_, POLLIN, readMs_)) return -1;
    if (ssl_) {
      for (;;) {
        int n = SSL_read(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
        if (n > 0) return n;
        int error = SSL_get_error(ssl_, n);
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        // A TLS record that carried no application data (a post-handshake message).
        if (error == SSL_ERROR_WANT_READ && Ready(sock_, POLLIN, readMs_)) continue;
        return -1;
      }
    }
    for (;;) {
      ssize_t n = ::recv(sock_, ptr, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  socket_t sock_;
  SSL* ssl_;
  int readMs_, writeMs_;
  std::unique_ptr<char[]> buffer_;
  size_t start_ = 0, end_ = 0;
};

struct SSLFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

}  // namespace

bool ServeConnection(socket_t sock, SSL_CTX* ctx, const ConnectionLimits& limits,
                     const std::atomic<socket_t>& listening, const ProcessRequest& process) {
  std::unique_ptr<SSL, SSLFree> ssl;
  bool ok = true;
  if (ctx) {
    // The handshake reads and writes the socket itself; its timeouts bound a silent client.
    timeval rt{limits.readTimeoutSec, static_cast<suseconds_t>(limits.readTimeoutUsec)};
    timeval wt{limits.writeTimeoutSec, static_cast<suseconds_t>(limits.writeTimeoutUsec)};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &rt, sizeof(rt));
    ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &wt, sizeof(wt));
    ssl.reset(SSL_new(ctx));
    ok = ssl && SSL_set_fd(ssl.get(), sock) == 1 && SSL_accept(ssl.get()) == 1;
  }
  bool ret = false;
  if (ok) {
    BufferedStream stream(sock, ssl.get(), limits);
    const int keepAliveMs = static_cast<int>(limits.keepAliveTimeoutSec * 1000);
    SSL* raw = ssl.get();
    auto setup = [raw](httplib::Request& req) { req.ssl = raw; };
    for (size_t count = limits.keepAliveMaxCount;
         listening != INVALID_SOCKET && count > 0 && stream.AwaitRequest(keepAliveMs); --count) {
      bool connectionClosed = false;
      ret =
          process(stream, count == 1, connectionClosed, ctx ? std::function<void(httplib::Request&)>(setup) : nullptr);
      if (!ret || connectionClosed) break;
    }
    // A clean end of TLS only after a clean exchange, as the library does.
    if (ssl && ret) SSL_shutdown(ssl.get());
  }
  ssl.reset();
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ret;
}

}  // namespace standin
