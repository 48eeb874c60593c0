// A throw-away CA and a server certificate for 127.0.0.1, made with the openssl command, for
// end-to-end runs against the stand-in over HTTPS (--tls-cert, --tls-key; SSL_CERT_FILE=ca).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/process.h"

namespace support {

struct TestCA {
  TempDir dir;
  std::string ca, cert, key;
  bool ok = false;

  TestCA() {
    ca = dir.str("ca.pem");
    cert = dir.str("server.pem");
    key = dir.str("server.key");
    std::string d = dir.path();
    dir.Write("ext", "subjectAltName=IP:127.0.0.1\n");
    std::string script =
        "set -e; cd '" + d +
        "'; "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=ovra test CA'; "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=127.0.0.1'; "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext";
    RunOptions run;
    run.argv = {"/bin/sh", "-c", script};
    run.env = MinimalEnv();
    RunResult r = Run(run);
    ok = r.exitStatus == 0;
    EXPECT_TRUE(ok) << r.err;
  }
};

}  // namespace support
