#include "base/http/connection_posix.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/format.h"
#include "base/http/addresses.h"
#include "base/http/exchange.h"
#include "base/http/trust_roots.h"
#include "base/platform/file.h"
#include "base/platform/name_service.h"
#include "base/platform/socket_address.h"
#include "base/platform/unique_fd.h"

namespace base::http {

namespace {

// The oldest queued OpenSSL error as text, the queue emptied.
std::string SslErrorText() {
  unsigned long code = ::ERR_get_error();
  ::ERR_clear_error();
  if (code == 0) return "unknown TLS error";
  char buf[256];
  ::ERR_error_string_n(code, buf, sizeof buf);
  // "error:0A000086:SSL routines::certificate verify failed": the reason is what a reader needs.
  std::string text = buf;
  size_t colon = text.rfind(':');
  return colon == std::string::npos ? text : text.substr(colon + 1);
}

// Has to run before any other OpenSSL call, since OpenSSL otherwise initialises itself on first
// use with its default settings.
void InitOpenSsl() {
  // The host's openssl.cnf is not read: it may name providers or engines to load, shared
  // objects that a static program must not map.
  static std::once_flag once;
  std::call_once(once, [] { ::OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr); });
}

// A socket BIO that sends with MSG_NOSIGNAL: OpenSSL's own writes with write(), and a peer that
// closed would end the process with SIGPIPE.
int BioWrite(BIO* bio, const char* data, int n) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(::BIO_get_data(bio)));
  ::BIO_clear_retry_flags(bio);
  ssize_t sent = platform::RetryOnInterrupt([&] { return ::send(fd, data, static_cast<size_t>(n), MSG_NOSIGNAL); });
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ::BIO_set_retry_write(bio);
  return static_cast<int>(sent);
}

int BioRead(BIO* bio, char* buf, int n) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(::BIO_get_data(bio)));
  ::BIO_clear_retry_flags(bio);
  ssize_t got = platform::RetryOnInterrupt([&] { return ::recv(fd, buf, static_cast<size_t>(n), 0); });
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ::BIO_set_retry_read(bio);
  if (got == 0) ::BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
  return static_cast<int>(got);
}

long BioCtrl(BIO* bio, int cmd, long, void*) {
  switch (cmd) {
    // Nothing is buffered here, so a flush has nothing to do, but it must report success: OpenSSL
    // flushes during the handshake and takes 0 as a failure.
    case BIO_CTRL_FLUSH: return 1;
    case BIO_CTRL_EOF: return ::BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0;
    default: return 0;
  }
}

// Built once, on the first call, and kept for the life of the process, because every BIO made from
// it points back to it.
BIO_METHOD* SocketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = ::BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "ovra socket");
    ::BIO_meth_set_write(m, BioWrite);
    ::BIO_meth_set_read(m, BioRead);
    ::BIO_meth_set_ctrl(m, BioCtrl);
    return m;
  }();
  return method;
}

bool IsIpLiteral(const std::string& host) {
  unsigned char addr[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), addr) == 1 || ::inet_pton(AF_INET6, host.c_str(), addr) == 1;
}

// What getaddrinfo answered: `found` (owned by the receiver) when `rc` is 0, else the error and,
// for EAI_SYSTEM, the errno of the thread that looked up.
struct LookedUp {
  int rc = 0;
  int systemError = 0;
  addrinfo* found = nullptr;
};

LookedUp LookUp(const std::string& host, const std::string& port, const addrinfo& hints) {
  LookedUp out;
  out.rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &out.found);
  // errno belongs to the thread, so it is copied here, before the result passes to a waiter on
  // another thread.
  if (out.rc == EAI_SYSTEM) out.systemError = errno;
  return out;
}

// LookUp, given up at `deadline` (nullopt). getaddrinfo cannot be interrupted, so it runs on a
// detached thread of its own; whichever side is last frees what it found. Where no thread can be
// started, the lookup runs in place, unbounded.
std::optional<LookedUp> LookUpBefore(const std::string& host, const std::string& port, const addrinfo& hints,
                                     Deadline deadline) {
  struct Shared {
    std::mutex mu;
    std::condition_variable done;
    bool finished = false;
    LookedUp result;
    ~Shared() {
      if (result.found) ::freeaddrinfo(result.found);
    }
  };
  auto shared = std::make_shared<Shared>();
  try {
    // The captures are copies, since after a timeout the caller's strings may be gone while the
    // lookup still runs.
    std::thread([shared, host, port, hints] {
      LookedUp result = LookUp(host, port, hints);
      // Taken only after the lookup is over; holding it during getaddrinfo would keep the waiter
      // from returning at its deadline.
      std::lock_guard<std::mutex> lock(shared->mu);
      shared->result = result;
      shared->finished = true;
      shared->done.notify_one();
    }).detach();
  } catch (const std::system_error&) {
    return LookUp(host, port, hints);
  }
  std::unique_lock<std::mutex> lock(shared->mu);
  // The predicate covers spurious wakeups and a lookup that finished before the wait began.
  if (!shared->done.wait_until(lock, deadline, [&] { return shared->finished; })) return std::nullopt;
  // Leaves an empty result behind, so that ~Shared does not free the list the caller now owns.
  return std::exchange(shared->result, LookedUp{});
}

}  // namespace

Result<std::unique_ptr<TlsContext>> TlsContext::New() {
  InitOpenSsl();
  auto roots = FindTrustRoots([](const std::string& path) {
    auto info = platform::Stat(path);
    return info && info->type == platform::FileType::kRegular;
  });
  if (!roots) return std::unexpected(roots.error());
  SSL_CTX* ctx = ::SSL_CTX_new(::TLS_client_method());
  if (!ctx) return Fail("cannot set up TLS: " + SslErrorText(), kTls);
  std::unique_ptr<TlsContext> out(new TlsContext(ctx));
  ::SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  ::SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  ::SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  const char* file = roots->file.empty() ? nullptr : roots->file.c_str();
  const char* dir = roots->dir.empty() ? nullptr : roots->dir.c_str();
  if (::SSL_CTX_load_verify_locations(ctx, file, dir) != 1) {
    std::string what = file && dir ? roots->file + " and " + roots->dir : file ? roots->file : roots->dir;
    return Fail("cannot load the trusted certificate authorities from " + what + ": " + SslErrorText(), kTls);
  }
  return out;
}

// Each SSL made by StartTls holds its own reference to the context, so a Connection may outlive
// this object.
TlsContext::~TlsContext() { ::SSL_CTX_free(ctx_); }

Result<std::unique_ptr<Connection>> Connection::Open(const std::string& host, const std::string& port,
                                                     Deadline deadline, bool mayReachOwnNetwork) {
  // Set once for the process before any lookup, the one on a thread of its own included.
  platform::UseBuiltInNameServices();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  const bool literal = IsIpLiteral(host);
  if (literal) hints.ai_flags = AI_NUMERICHOST;
  // A literal is parsed in place; a name may wait on DNS servers far past the deadline.
  auto looked = literal ? LookUp(host, port, hints) : LookUpBefore(host, port, hints, deadline);
  if (!looked) return Fail(Format("timed out resolving host %q", host), kNotSent);
  addrinfo* found = looked->found;
  if (int rc = looked->rc; rc != 0) {
    std::string why = rc == EAI_SYSTEM ? std::strerror(looked->systemError) : ::gai_strerror(rc);
    std::string text = Format("cannot resolve host %q: %s", host, why);
    if (rc == EAI_AGAIN) return Fail(text, kNotSent);
    return Fail(text);
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
  std::string last = "no address";
  std::string refused;  // the first own-network address passed over
  for (addrinfo* a = found; a; a = a->ai_next) {
    const bool own = rules::IsOwnNetworkAddress(platform::IpAddressBytes(a->ai_addr));
    if (own && !mayReachOwnNetwork) {
      if (refused.empty()) refused = platform::IpAddressText(a->ai_addr);
      continue;
    }
    platform::UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (fd.get() < 0) {
      last = std::strerror(errno);
      continue;
    }
    int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::unique_ptr<Connection> c(new Connection(fd.release()));
    c->ownNetwork_ = own;
    if (::connect(c->fd_, a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        last = std::strerror(errno);
        continue;
      }
      if (auto waited = c->Wait(POLLOUT, deadline); !waited) {
        return Fail(Format("timed out connecting to %s port %s", host, port), kNotSent);
      }
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(c->fd_, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        last = std::strerror(err);
        continue;
      }
    }
    return c;
  }
  if (!refused.empty() && last == "no address") return Fail(rules::OwnNetworkRefusal(host, refused));
  return Fail(Format("cannot connect to %s port %s: %s", host, port, last), kNotSent);
}

// SSL_free also frees the BIO but leaves the descriptor open, so it is closed separately
// afterwards.
Connection::~Connection() {
  if (ssl_) ::SSL_free(ssl_);
  ::close(fd_);
}

Result<> Connection::Wait(short events, Deadline deadline) {
  for (;;) {
    pollfd p{fd_, events, 0};
    int left = rules::MillisecondsUntil(deadline, std::chrono::steady_clock::now());
    if (left == 0) return Fail("timed out", kTimedOut);
    int rc = ::poll(&p, 1, left);
    if (rc > 0) return {};
    if (rc == 0) return Fail("timed out", kTimedOut);
    if (errno != EINTR) return Fail(std::string("poll: ") + std::strerror(errno));
  }
}

namespace {

// Whether the SSL call that just failed met the end of the stream without close_notify; the error
// queue emptied then. Such an end reads as the end of the stream (Connection::CloseNotified tells
// it from a clean one), where the HTTP framing decides whether anything is missing.
bool UnexpectedEof(SSL* ssl, int rc) {
  if (::SSL_get_error(ssl, rc) != SSL_ERROR_SSL) return false;
  unsigned long code = ::ERR_peek_error();
  if (ERR_GET_LIB(code) != ERR_LIB_SSL || ERR_GET_REASON(code) != SSL_R_UNEXPECTED_EOF_WHILE_READING) return false;
  ::ERR_clear_error();
  return true;
}

}  // namespace

Result<bool> Connection::SslRetry(int rc, Deadline deadline) {
  if (UnexpectedEof(ssl_, rc)) return false;
  int err = ::SSL_get_error(ssl_, rc);
  if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
    if (auto w = Wait(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline); !w) return std::unexpected(w.error());
    return true;
  }
  if (err == SSL_ERROR_ZERO_RETURN) {  // the peer closed TLS cleanly
    closeNotified_ = true;
    return false;
  }
  if (err == SSL_ERROR_SYSCALL) {
    int saved = errno;
    ::ERR_clear_error();
    if (rc == 0 || saved == 0) return Fail("connection closed by the server");
    return Fail(std::strerror(saved));
  }
  return Fail("TLS error: " + SslErrorText(), kTls);
}

Result<> Connection::StartTls(const TlsContext& tls, const std::string& host, Deadline deadline) {
  ssl_ = ::SSL_new(tls.get());
  if (!ssl_) return Fail("cannot set up TLS: " + SslErrorText(), kTls);
  BIO* bio = ::BIO_new(SocketMethod());
  if (!bio) return Fail("cannot set up TLS: " + SslErrorText(), kTls);
  ::BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd_)));
  ::BIO_set_init(bio, 1);
  ::SSL_set_bio(ssl_, bio, bio);
  X509_VERIFY_PARAM* param = ::SSL_get0_param(ssl_);
  if (IsIpLiteral(host)) {
    if (::X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) return Fail("cannot set up TLS for " + host, kTls);
  } else {
    ::X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (::X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1 ||
        ::SSL_set_tlsext_host_name(ssl_, host.c_str()) != 1)
      return Fail("cannot set up TLS for " + host, kTls);
  }
  for (;;) {
    ::ERR_clear_error();
    int rc = ::SSL_connect(ssl_);
    if (rc == 1) return {};
    if (UnexpectedEof(ssl_, rc)) return Fail("TLS handshake failed: connection closed by the server", kTls);
    if (::SSL_get_error(ssl_, rc) == SSL_ERROR_SSL) {
      long verify = ::SSL_get_verify_result(ssl_);
      if (verify != X509_V_OK) {
        ::ERR_clear_error();
        return Fail(
            Format("TLS handshake failed: certificate verify failed (%s)", ::X509_verify_cert_error_string(verify)),
            kTls);
      }
      return Fail("TLS handshake failed: " + SslErrorText(), kTls);
    }
    auto again = SslRetry(rc, deadline);
    if (!again) {
      Error e = again.error();
      e.text = "TLS handshake failed: " + e.text;
      // A handshake cut short is a TLS failure too, unless the time ran out.
      if (!e.Is(kTimedOut)) e.kind = &kTls;
      return std::unexpected(e);
    }
    if (!*again) return Fail("TLS handshake failed: connection closed by the server", kTls);
  }
}

Result<size_t> Connection::Read(char* buf, size_t cap, Deadline deadline) {
  if (!ssl_) {
    for (;;) {
      ssize_t got = platform::RetryOnInterrupt([&] { return ::recv(fd_, buf, cap, 0); });
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(std::strerror(errno));
      if (auto w = Wait(POLLIN, deadline); !w) return std::unexpected(w.error());
    }
  }
  for (;;) {
    ::ERR_clear_error();
    int want = static_cast<int>(std::min<size_t>(cap, 1 << 30));
    int rc = ::SSL_read(ssl_, buf, want);
    if (rc > 0) return static_cast<size_t>(rc);
    auto again = SslRetry(rc, deadline);
    if (!again) return std::unexpected(again.error());
    if (!*again) return 0;
  }
}

Result<> Connection::Write(const char* data, size_t n, Deadline deadline) {
  while (n > 0) {
    if (!ssl_) {
      ssize_t sent = platform::RetryOnInterrupt([&] { return ::send(fd_, data, n, MSG_NOSIGNAL); });
      if (sent < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(std::strerror(errno));
        if (auto w = Wait(POLLOUT, deadline); !w) return std::unexpected(w.error());
        continue;
      }
      data += sent;
      n -= static_cast<size_t>(sent);
      continue;
    }
    ::ERR_clear_error();
    int rc = ::SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(n, 1 << 30)));
    if (rc > 0) {
      data += rc;
      n -= static_cast<size_t>(rc);
      continue;
    }
    auto again = SslRetry(rc, deadline);
    if (!again) return std::unexpected(again.error());
    if (!*again) return Fail("connection closed by the server");
  }
  return {};
}

// Tells whether an idle connection can no longer be reused. It does not wait, and it only peeks,
// so application data stays unread.
bool Connection::Stale() {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) == 0) return false;
  // Readable while idle: the end of the stream, a reset, or bytes nobody asked for. Over TLS the
  // bytes may be records that carry no data (TLS 1.3 session tickets), which leave it usable.
  char c;
  if (ssl_) {
    ::ERR_clear_error();
    int rc = ::SSL_peek(ssl_, &c, 1);
    // SSL_peek works through records without data and then wants more input, which is the one
    // outcome that counts as usable.
    bool usable = rc <= 0 && ::SSL_get_error(ssl_, rc) == SSL_ERROR_WANT_READ;
    ::ERR_clear_error();
    return !usable;
  }
  ssize_t got = ::recv(fd_, &c, 1, MSG_PEEK);
  // A byte (1) or the end of the stream (0) both make it stale; only "nothing to read after all"
  // does not.
  return got != -1 || (errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace base::http
