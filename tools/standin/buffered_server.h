// The stand-in's connections, read in large pieces. The server library reads a request body 4 KiB
// at a time with a poll before each read (two system calls per 4 KiB, and a wake-up each time the
// reader has caught up): a record upload of hundreds of megabytes took tens of seconds to arrive
// while the plug-in sends it in well under one. These servers keep the library's request parsing,
// routing and answers, and give it a stream that fills a buffer with one read of whatever has
// arrived (up to kReadBuffer), through TLS when the server has a certificate.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <functional>

namespace standin {

inline constexpr size_t kReadBuffer = 256 * 1024;

// How one connection is served: the library's keep-alive and timeout settings.
struct ConnectionLimits {
  size_t keepAliveMaxCount;
  time_t keepAliveTimeoutSec;
  time_t readTimeoutSec, readTimeoutUsec;
  time_t writeTimeoutSec, writeTimeoutUsec;
};

// Answers the requests of connection `sock` while it is kept alive (at most keepAliveMaxCount,
// the last one marked as closing it, as the library does), each through `process`; with `ctx`,
// after a TLS handshake. Closes the socket. `listening` turns invalid when the server stops.
using ProcessRequest = std::function<bool(httplib::Stream& stream, bool closeConnection, bool& connectionClosed,
                                          const std::function<void(httplib::Request&)>& setup)>;
bool ServeConnection(socket_t sock, SSL_CTX* ctx, const ConnectionLimits& limits,
                     const std::atomic<socket_t>& listening, const ProcessRequest& process);

// Base is httplib::Server or httplib::SSLServer; their constructors are taken over.
template <class Base>
class BufferedServer final : public Base {
 public:
  using Base::Base;

 private:
  bool process_and_close_socket(socket_t sock) override {
    SSL_CTX* ctx = nullptr;
    if constexpr (std::is_same_v<Base, httplib::SSLServer>) ctx = this->ssl_context();
    ConnectionLimits limits{this->keep_alive_max_count_, this->keep_alive_timeout_sec_, this->read_timeout_sec_,
                            this->read_timeout_usec_,    this->write_timeout_sec_,      this->write_timeout_usec_};
    return ServeConnection(sock, ctx, limits, this->svr_sock_,
                           [this](httplib::Stream& stream, bool closeConnection, bool& connectionClosed,
                                  const std::function<void(httplib::Request&)>& setup) {
                             return this->process_request(stream, closeConnection, connectionClosed, setup);
                           });
  }
};

}  // namespace standin
