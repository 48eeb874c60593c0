// Where the POSIX transport finds the certificate authorities it trusts.
//
// SSL_CERT_FILE (a PEM bundle) and SSL_CERT_DIR (a hashed directory) come first: when either is
// set, those alone are used. Otherwise the first bundle of kSystemBundles that exists: the one
// static program runs on any distribution, so it cannot take the build machine's paths.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"

namespace base::http {

// Each common distribution's bundle of trusted authorities, in the order they are tried.
inline constexpr const char* kSystemBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Gentoo
    "/etc/pki/tls/certs/ca-bundle.crt",                   // RHEL, Fedora, CentOS, Amazon Linux
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // RHEL, Fedora (the extracted form)
    "/etc/ssl/ca-bundle.pem",                             // SUSE
    "/etc/ssl/cert.pem",                                  // Alpine, and others after OpenBSD
};

struct TrustRoots {
  std::string file;  // a PEM bundle, or empty
  std::string dir;   // a hashed certificate directory, or empty
};

// The roots by the rule above; `exists` tells whether a file is there. Errors (kind kTls): no
// variable set and no bundle found, a text that names every place tried.
Result<TrustRoots> FindTrustRoots(const std::function<bool(const std::string&)>& exists);

}  // namespace base::http
