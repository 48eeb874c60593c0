// Where the POSIX transport finds the certificate authorities it trusts.
//
// SSL_CERT_FILE (a PEM bundle) and SSL_CERT_DIR (a hashed directory) come first: when either is
// set, those alone are used. Otherwise the first bundle of kSystemBundles that exists: the one
// static program runs on any distribution, so it cannot take the build machine's paths.
#pragma once

#include <cstdint>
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

// The largest bundle SSL_CERT_FILE may name (a system's whole bundle is well under 1 MiB).
inline constexpr uint64_t kMaxBundleBytes = 32 << 20;

struct TrustRoots {
  std::string file;  // a PEM bundle, or empty
  std::string dir;   // a hashed certificate directory, or empty
};

// The roots by the rule above; `exists` tells whether a file is there. Errors (kind kTls): no
// variable set and no bundle found, a text that names every place tried; SSL_CERT_FILE naming
// something other than a regular file or one over kMaxBundleBytes, SSL_CERT_DIR naming something
// other than a directory, a text that names the setting (one that names nothing is left to the
// loading, which reports it).
Result<TrustRoots> FindTrustRoots(const std::function<bool(const std::string&)>& exists);

}  // namespace base::http
