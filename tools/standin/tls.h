// The stand-in's server (buffered_server.h): plain HTTP, or HTTPS with a certificate and key given
// on the command line (tests make a throw-away CA to check certificate verification of the
// plug-in's transport).
#pragma once

#include <memory>
#include <string>

#include "base/result.h"

namespace httplib {
class Server;
}

namespace standin {

struct TLSFiles {
  std::string cert;  // PEM certificate chain, server certificate first
  std::string key;   // PEM private key
  bool Enabled() const { return !cert.empty() || !key.empty(); }
};

// An HTTP server, or an HTTPS one when `tls` names files. Fails when only one of the two files is
// given or when they cannot be loaded.
base::Result<std::unique_ptr<httplib::Server>> NewServer(const TLSFiles& tls);

// "http" or "https", for the base URL the stand-in announces in its answers.
inline const char* Scheme(const TLSFiles& tls) { return tls.Enabled() ? "https" : "http"; }

}  // namespace standin
