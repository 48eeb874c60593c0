/*
 * Picks the source of certificate authorities, letting the environment win over a probe of the
 * fixed bundle list through the caller's `exists`.
 */
#include "base/http/trust_roots.h"

#include "base/http/client.h"
#include "base/platform/env.h"

namespace base::http {

Result<TrustRoots> FindTrustRoots(const std::function<bool(const std::string&)>& exists) {
  TrustRoots roots{GetEnvOrEmpty("SSL_CERT_FILE"), GetEnvOrEmpty("SSL_CERT_DIR")};
  // Either variable alone ends the search, and its value is returned as it stands, without asking
  // `exists`.
  if (!roots.file.empty() || !roots.dir.empty()) return roots;
  std::string tried;
  for (const char* bundle : kSystemBundles) {
    if (exists(bundle)) return TrustRoots{bundle, {}};
    tried += tried.empty() ? "" : ", ";
    tried += bundle;
  }
  return Fail("no trusted certificate authorities: SSL_CERT_FILE and SSL_CERT_DIR are not set, and none of " + tried +
                  " exists; install the system's CA certificates or set SSL_CERT_FILE to a PEM bundle",
              kTls);
}

}  // namespace base::http
