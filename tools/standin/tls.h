// HTTPS for the stand-in: its server's connections through TLS when a certificate and key are
// given on the command line (tests make a throw-away CA to check certificate verification of the
// plug-in's transport).
#pragma once

#include <string>

#include "base/result.h"
#include "loopback/http_server.h"

namespace standin {

struct TLSFiles {
  std::string cert;  // PEM certificate chain, server certificate first
  std::string key;   // PEM private key
  bool Enabled() const { return !cert.empty() || !key.empty(); }
};

// The TLS streams of the server's connections: each makes its handshake (within the server's
// time limit for reads) before the first request. Fails when only one of the two files is given
// or when they cannot be loaded.
base::Result<loopback::HttpServer::StreamFactory> TLSStreams(const TLSFiles& tls);

// "http" or "https", for the base URL the stand-in announces in its answers.
inline const char* Scheme(const TLSFiles& tls) { return tls.Enabled() ? "https" : "http"; }

}  // namespace standin
