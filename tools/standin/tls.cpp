#include "tls.h"

#include "buffered_server.h"

namespace standin {

base::Result<std::unique_ptr<httplib::Server>> NewServer(const TLSFiles& tls) {
  if (!tls.Enabled()) return std::make_unique<BufferedServer<httplib::Server>>();
  if (tls.cert.empty() || tls.key.empty()) return base::Fail("--tls-cert and --tls-key go together");
  auto server = std::make_unique<BufferedServer<httplib::SSLServer>>(tls.cert.c_str(), tls.key.c_str());
  if (!server->is_valid()) return base::Fail("cannot load the certificate " + tls.cert + " or the key " + tls.key);
  return std::unique_ptr<httplib::Server>(std::move(server));
}

}  // namespace standin
