// One TCP connection of the POSIX transport, in clear or over TLS (OpenSSL), every wait bounded
// by the deadline of the exchange it serves.
//
// Host names are looked up in /etc/hosts and DNS only (base/platform/name_service.h). The socket
// is non-blocking; each call waits with poll until its deadline, and nothing ever raises SIGPIPE.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/http/client.h"
#include "base/result.h"

struct ssl_ctx_st;
struct ssl_st;

namespace base::http {

using Deadline = std::chrono::steady_clock::time_point;

// A read or write that ran into its deadline has the kind kTimedOut (client.h) and the text
// "timed out".

// What verifies the servers of one client: the trust roots (base/http/trust_roots.h) loaded
// once, peer verification always on, TLS 1.2 at least. Loaded lazily by the transport, so a
// client that only speaks http never reads a certificate file.
class TlsContext {
 public:
  // Errors (kind kTls): no trust roots, or a bundle or directory that cannot be loaded.
  static Result<std::unique_ptr<TlsContext>> New();
  ~TlsContext();
  ssl_ctx_st* get() const { return ctx_; }

 private:
  explicit TlsContext(ssl_ctx_st* ctx) : ctx_(ctx) {}
  ssl_ctx_st* ctx_;
};

class Connection {
 public:
  // Connects to `host` (a name, or an IP literal without brackets) on `port`, trying each address
  // the name has in turn. Errors: kNotSent when the connection was refused, the host or network
  // was unreachable, the deadline passed while looking the name up or connecting, or a lookup
  // failed temporarily; no kind for a name that does not exist.
  // With `mayReachOwnNetwork` false, addresses of the agent's own network
  // (rules::IsOwnNetworkAddress) are passed over, and a name that has no other is refused
  // (rules::OwnNetworkRefusal, no kind).
  static Result<std::unique_ptr<Connection>> Open(const std::string& host, const std::string& port, Deadline deadline,
                                                  bool mayReachOwnNetwork = true);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Starts TLS over this connection as a client of `host`: the name goes out as SNI (not for an
  // IP literal), and the certificate must chain to `tls`'s roots and name `host`. Errors: kTls,
  // or kTimedOut.
  Result<> StartTls(const TlsContext& tls, const std::string& host, Deadline deadline);

  // Reads what has arrived, at most `cap` bytes, waiting for at least one; 0 at the end of the
  // stream, over TLS with or without close_notify (CloseNotified tells which). Errors: kTimedOut,
  // kTls for a TLS protocol failure, none for a lost connection.
  Result<size_t> Read(char* buf, size_t cap, Deadline deadline);
  // Sends all `n` bytes. Errors as Read's.
  Result<> Write(const char* data, size_t n, Deadline deadline);

  // Whether a kept-alive connection can no longer carry a request: the peer closed it, or sent
  // something nobody asked for.
  bool Stale();

  // Whether TLS runs over the connection (StartTls succeeded).
  bool Tls() const { return ssl_ != nullptr; }
  // Over TLS, whether the end of the stream that Read reported came with the server's
  // close_notify; a TCP close alone may be anyone's. Always false before the end.
  bool CloseNotified() const { return closeNotified_; }

  // Whether the address connected to lies in the agent's own network (rules::IsOwnNetworkAddress).
  bool OwnNetwork() const { return ownNetwork_; }

 private:
  explicit Connection(int fd) : fd_(fd) {}
  Result<> Wait(short events, Deadline deadline);
  // Turns the result of an SSL call that failed into a wait (true) or an error.
  Result<bool> SslRetry(int rc, Deadline deadline);

  int fd_;
  ssl_st* ssl_ = nullptr;
  bool ownNetwork_ = false;
  bool closeNotified_ = false;
};

}  // namespace base::http
