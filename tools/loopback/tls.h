// HTTPS for the loopback server: its connections through TLS with a certificate and key from PEM
// files (the stand-in's --tls-cert and --tls-key; tests make a throw-away CA to check the
// certificate verification of the plug-in's transport). Linux only: OpenSSL is what the POSIX
// builds link.
//
//   loopback::HttpServer server;
//   auto streams = loopback::TLSStreams(ca.cert, ca.key);
//   if (!streams) ...;
//   server.SetStreams(std::move(*streams));            // before Start
#pragma once

#include <string>

#include "base/result.h"
#include "loopback/http_server.h"

namespace loopback {

// The TLS streams of the server's connections: each makes its handshake (within the server's
// time limit for reads) before the first request, with TLS 1.2 at least. `cert` is the PEM
// certificate chain, the server's certificate first, `key` its PEM private key. Fails when
// either is empty or when they cannot be loaded ("cannot load the certificate CERT or the key
// KEY").
base::Result<HttpServer::StreamFactory> TLSStreams(const std::string& cert, const std::string& key);

}  // namespace loopback
