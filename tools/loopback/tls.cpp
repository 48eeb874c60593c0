#include "loopback/tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace loopback {
namespace {

struct ContextFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SSLFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using Context = std::shared_ptr<SSL_CTX>;

// One connection's bytes through TLS. A read waits for the socket only when the TLS layer holds
// no decrypted bytes already.
class TLSStream final : public Stream {
 public:
  TLSStream(net::Socket socket, Context ctx, std::unique_ptr<SSL, SSLFree> ssl)
      : socket_(socket), ctx_(std::move(ctx)), ssl_(std::move(ssl)) {}

  long Read(char* buf, size_t cap, int timeoutMs) override {
    const int want = static_cast<int>(std::min<size_t>(cap, INT_MAX));
    for (;;) {
      if (SSL_pending(ssl_.get()) == 0 && !net::WaitReadable(socket_, timeoutMs)) return -1;
      int n = SSL_read(ssl_.get(), buf, want);
      if (n > 0) return n;
      int error = SSL_get_error(ssl_.get(), n);
      if (error == SSL_ERROR_ZERO_RETURN) return 0;
      // A TLS record that carried no application data (a post-handshake message): wait again.
      if (error != SSL_ERROR_WANT_READ) return -1;
    }
  }

  bool Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      int n = SSL_write(ssl_.get(), bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX)));
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  void Finish() override { SSL_shutdown(ssl_.get()); }

 private:
  net::Socket socket_;
  Context ctx_;
  std::unique_ptr<SSL, SSLFree> ssl_;
};

}  // namespace

base::Result<HttpServer::StreamFactory> TLSStreams(const std::string& cert, const std::string& key) {
  Context ctx(SSL_CTX_new(TLS_server_method()), ContextFree());
  if (cert.empty() || key.empty() || !ctx || SSL_CTX_use_certificate_chain_file(ctx.get(), cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx.get(), key.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx.get()) != 1) {
    ERR_clear_error();
    return base::Fail("cannot load the certificate " + cert + " or the key " + key);
  }
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  return [ctx](net::Socket socket) -> std::unique_ptr<Stream> {
    // The handshake reads and writes the socket itself, bounded by the socket's time limits.
    std::unique_ptr<SSL, SSLFree> ssl(SSL_new(ctx.get()));
    if (!ssl || SSL_set_fd(ssl.get(), static_cast<int>(socket)) != 1 || SSL_accept(ssl.get()) != 1) {
      ERR_clear_error();
      return nullptr;
    }
    return std::make_unique<TLSStream>(socket, ctx, std::move(ssl));
  };
}

}  // namespace loopback
