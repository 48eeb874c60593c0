// The POSIX transport's own cases: trust roots, TLS verification, the error kinds, connections
// that go away, CONNECT, and what the program links. The contract every client keeps is in
// client_test.cpp.
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "base/http/client.h"
#include "base/http/connection_posix.h"
#include "base/http/trust_roots.h"
#include "base/platform/env.h"
#include "loopback/tls.h"
#include "support/files.h"
#include "support/http_test_server.h"
#include "support/ovra_run.h"
#include "support/process.h"
#include "support/socket.h"
#include "support/test_ca.h"

namespace base::http {
namespace {

Request Get(std::string url) { return Request{"GET", std::move(url), {}, {}}; }

// A server that plays `script` on each connection it accepts, in turn, on its own thread: for
// answers no well-behaved server gives.
class ScriptedServer {
 public:
  using Script = std::function<void(support::net::Socket s, int connection)>;
  explicit ScriptedServer(Script script) : script_(std::move(script)) {
    listener_ = support::net::ListenOnLoopback(port_);
    thread_ = std::thread([this] {
      for (int n = 0;; ++n) {
        support::net::Socket s = support::net::Accept(listener_, nullptr);
        if (s == support::net::kNoSocket) return;
        script_(s, n);
        support::net::Close(s);
        {
          std::lock_guard<std::mutex> lock(mu_);
          ++closed_;
        }
        closedChanged_.notify_all();
      }
    });
  }
  ~ScriptedServer() {
    support::net::ShutDown(listener_);
    thread_.join();
    support::net::Close(listener_);
  }
  std::string URL(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }
  // Waits (at most 10 s) until `n` connections were played and closed on the server's side.
  void WaitClosed(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    closedChanged_.wait_for(lock, std::chrono::seconds(10), [&] { return closed_ >= n; });
  }

  // Reads up to the end of a request head (and `body` more bytes); what arrived.
  static std::string ReadRequest(support::net::Socket s, size_t body = 0) {
    std::string in;
    char buf[4096];
    while (in.find("\r\n\r\n") == std::string::npos || in.size() < in.find("\r\n\r\n") + 4 + body) {
      long got = support::net::Receive(s, buf, sizeof buf, 5000);
      if (got <= 0) break;
      in.append(buf, static_cast<size_t>(got));
    }
    return in;
  }

 private:
  Script script_;
  support::net::Socket listener_;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable closedChanged_;
  int closed_ = 0;
  std::thread thread_;
};

TEST(PosixTransport, TrustRootsComeFromTheVariablesThenTheDistributionBundles) {
  struct Case {
    const char* name;
    std::optional<std::string> file, dir;
    std::vector<std::string> present;
    std::string wantFile, wantDir;
    bool fails = false;
  } cases[] = {
      {"variables first", "/x/ca.pem", std::nullopt, {"/etc/ssl/certs/ca-certificates.crt"}, "/x/ca.pem", ""},
      {"directory alone", std::nullopt, "/x/certs", {"/etc/ssl/certs/ca-certificates.crt"}, "", "/x/certs"},
      {"both", "/x/ca.pem", "/x/certs", {}, "/x/ca.pem", "/x/certs"},
      {"empty variables count as unset", "", "", {"/etc/ssl/cert.pem"}, "/etc/ssl/cert.pem", ""},
      {"Debian",
       std::nullopt,
       std::nullopt,
       {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/cert.pem"},
       "/etc/ssl/certs/ca-certificates.crt",
       ""},
      {"RHEL",
       std::nullopt,
       std::nullopt,
       {"/etc/pki/tls/certs/ca-bundle.crt"},
       "/etc/pki/tls/certs/ca-bundle.crt",
       ""},
      {"RHEL extracted",
       std::nullopt,
       std::nullopt,
       {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
       "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
       ""},
      {"SUSE", std::nullopt, std::nullopt, {"/etc/ssl/ca-bundle.pem"}, "/etc/ssl/ca-bundle.pem", ""},
      {"Alpine", std::nullopt, std::nullopt, {"/etc/ssl/cert.pem"}, "/etc/ssl/cert.pem", ""},
      {"none", std::nullopt, std::nullopt, {"/etc/ssl/certs"}, "", "", true},
  };
  for (const Case& c : cases) {
    platform::ScopedEnvReader env([&](std::string_view name) -> std::optional<std::string> {
      if (name == "SSL_CERT_FILE") return c.file;
      if (name == "SSL_CERT_DIR") return c.dir;
      return std::nullopt;
    });
    auto roots = FindTrustRoots([&](const std::string& path) {
      return std::find(c.present.begin(), c.present.end(), path) != c.present.end();
    });
    if (c.fails) {
      ASSERT_FALSE(roots) << c.name;
      EXPECT_TRUE(roots.error().Is(kTls)) << c.name;
      for (const char* bundle : kSystemBundles) EXPECT_NE(roots.error().text.find(bundle), std::string::npos) << bundle;
      EXPECT_NE(roots.error().text.find("SSL_CERT_FILE"), std::string::npos) << roots.error().text;
      continue;
    }
    ASSERT_TRUE(roots) << c.name << ": " << roots.error().text;
    EXPECT_EQ(roots->file, c.wantFile) << c.name;
    EXPECT_EQ(roots->dir, c.wantDir) << c.name;
  }
}

// SSL_CERT_FILE and SSL_CERT_DIR name what can be read to its end at once: a named pipe once held
// the request past its time limit, a 200 MiB bundle took 45 s and 1.8 GB. Refused before any
// connection, naming the setting.
TEST(PosixTransport, CertificateSettingsThatCannotBeReadAtOnceAreRefused) {
  support::TempDir dir;
  const std::string root = dir.path().string();
  const std::string fifo = root + "/fifo.pem", huge = root + "/huge.pem", small = root + "/ca.pem";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  dir.Write("ca.pem", "not a certificate");
  { std::ofstream out(huge); }
  std::filesystem::resize_file(huge, 200u << 20);  // sparse: nothing is written
  // The context is set up once a connection stands: a listener that never answers is enough.
  int port = 0;
  support::net::Socket listener = support::net::ListenOnLoopback(port);
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/x";
  struct Case {
    std::string file, dir, want;
  } cases[] = {
      {fifo, "", "SSL_CERT_FILE \"" + fifo + "\" is not a regular file: name a PEM bundle"},
      {huge, "", "SSL_CERT_FILE \"" + huge + "\" holds 209715200 bytes, more than the 33554432 a bundle may take"},
      {root, "", "SSL_CERT_FILE \"" + root + "\" is not a regular file: name a PEM bundle"},
      {"", small, "SSL_CERT_DIR \"" + small + "\" is not a directory"},
      {"", fifo, "SSL_CERT_DIR \"" + fifo + "\" is not a directory"},
  };
  for (const Case& c : cases) {
    platform::ScopedEnvReader env([&](std::string_view name) -> std::optional<std::string> {
      if (name == "SSL_CERT_FILE") return c.file;
      if (name == "SSL_CERT_DIR") return c.dir;
      return std::nullopt;
    });
    auto r = NewClient()->Do(Get(url));
    ASSERT_FALSE(r) << c.want;
    EXPECT_TRUE(r.error().Is(kTls)) << r.error().text;
    EXPECT_EQ(r.error().text, "GET \"" + url + "\": " + c.want);
  }
  support::net::Close(listener);
}

TEST(PosixTransport, TlsVerifiesTheChainAndTheHostName) {
  support::TestCA ca;
  ASSERT_TRUE(ca.ok);
  support::TestHttpServer server;
  auto streams = loopback::TLSStreams(ca.cert, ca.key);
  ASSERT_TRUE(streams) << streams.error().text;
  server.SetStreams(std::move(*streams));
  std::vector<int> remotePorts;
  std::mutex mu;
  server.Handle("GET", "/x", [&](const support::TestHttpRequest& req, support::TestHttpResponse& res) {
    std::lock_guard<std::mutex> lock(mu);
    remotePorts.push_back(req.remotePort);
    res.SetContent("{}", "application/json");
  });
  server.Start();
  const int port = server.port();
  std::string byAddress = "https://127.0.0.1:" + std::to_string(port) + "/x";
  std::string byName = "https://localhost:" + std::to_string(port) + "/x";
  support::TempDir emptyDir;
  struct Case {
    const char* name;
    std::string url, file, dir;
    std::string wantError;  // empty: 200
  } cases[] = {
      {"trusted CA", byAddress, ca.ca, "", ""},
      {"CA not trusted", byAddress, "", emptyDir.path(), "certificate verify failed"},
      {"name not in the certificate", byName, ca.ca, "", "certificate verify failed"},
      {"bundle missing", byAddress, emptyDir.str("none.pem"), "",
       "cannot load the trusted certificate authorities from " + emptyDir.str("none.pem")},
  };
  for (const Case& c : cases) {
    platform::ScopedEnvReader env([&](std::string_view name) -> std::optional<std::string> {
      if (name == "SSL_CERT_FILE") return c.file;
      if (name == "SSL_CERT_DIR") return c.dir;
      return std::nullopt;
    });
    auto client = NewClient();
    auto r = client->Do(Get(c.url));
    if (c.wantError.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().text;
      EXPECT_EQ(r->status, 200) << c.name;
      // The connection, TLS session and all, serves the next request.
      ASSERT_TRUE(client->Do(Get(c.url)));
      std::lock_guard<std::mutex> lock(mu);
      ASSERT_EQ(remotePorts.size(), 2u);
      EXPECT_EQ(remotePorts[0], remotePorts[1]);
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(r.error().Is(kTls)) << c.name << ": " << r.error().text;
      EXPECT_NE(r.error().text.find(c.wantError), std::string::npos) << c.name << ": " << r.error().text;
    }
  }
}

// Over TLS a closed connection is not the end of a body read to the end of the stream: anyone on
// the way can close TCP, and only the server's close_notify says that nothing is missing. A body
// whose length the framing gives needs none.
TEST(PosixTransport, ABodyReadToTheEndOfATlsStreamNeedsCloseNotify) {
  support::TestCA ca;
  ASSERT_TRUE(ca.ok);
  std::unique_ptr<SSL_CTX, decltype(&::SSL_CTX_free)> ctx(::SSL_CTX_new(::TLS_server_method()), ::SSL_CTX_free);
  ASSERT_TRUE(ctx);
  ASSERT_EQ(::SSL_CTX_use_certificate_chain_file(ctx.get(), ca.cert.c_str()), 1);
  ASSERT_EQ(::SSL_CTX_use_PrivateKey_file(ctx.get(), ca.key.c_str(), SSL_FILETYPE_PEM), 1);
  struct Case {
    const char* name;
    std::string answer;
    bool closeNotify;
    std::string want;  // the reason after `GET "URL": `; empty: an answer with the body "hello"
  } cases[] = {
      {"to the end, announced", "HTTP/1.1 200 OK\r\n\r\nhello", true, ""},
      {"to the end, not announced", "HTTP/1.1 200 OK\r\n\r\nhello", false,
       "answer cut short: 5 bytes: the connection closed without TLS's close_notify"},
      {"a length, not announced", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, ""},
      {"chunked, not announced", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false,
       ""},
      {"a length cut, not announced", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello", false,
       "answer cut short: 5 of 9 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server([&](support::net::Socket s, int) {
      SSL* ssl = ::SSL_new(ctx.get());
      ::SSL_set_fd(ssl, static_cast<int>(s));
      if (::SSL_accept(ssl) == 1) {
        std::string in;
        char buf[4096];
        while (in.find("\r\n\r\n") == std::string::npos) {
          int n = ::SSL_read(ssl, buf, sizeof buf);
          if (n <= 0) break;
          in.append(buf, static_cast<size_t>(n));
        }
        ::SSL_write(ssl, c.answer.data(), static_cast<int>(c.answer.size()));
        if (c.closeNotify) ::SSL_shutdown(ssl);
      }
      ::SSL_free(ssl);
    });
    platform::ScopedEnvReader env([&](std::string_view name) -> std::optional<std::string> {
      if (name == "SSL_CERT_FILE") return ca.ca;
      return std::nullopt;
    });
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/x";
    auto r = NewClient()->Do(Get(url));
    if (c.want.empty()) {
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(r->body, "hello");
      continue;
    }
    ASSERT_FALSE(r) << r->body;
    EXPECT_EQ(r.error().text, "GET \"" + url + "\": " + c.want);
    EXPECT_TRUE(r.error().Is(kCutShort)) << (r.error().kind ? r.error().kind->name : "none");
  }
}

TEST(PosixTransport, ErrorKindsTellWhetherTheRequestWentOut) {
  ScriptedServer silentClose([](support::net::Socket s, int) { ScriptedServer::ReadRequest(s); });
  ScriptedServer garbage([](support::net::Socket s, int) {
    ScriptedServer::ReadRequest(s);
    support::net::SendAll(s, "SSH-2.0-OpenSSH\r\n\r\n");
  });
  ScriptedServer plainToTls([](support::net::Socket s, int) {
    ScriptedServer::ReadRequest(s);
    support::net::SendAll(s, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  });
  struct Case {
    const char* name;
    std::string url;
    const ErrorKind* kind;
  } cases[] = {
      {"refused", support::ClosedPortURL(), &kNotSent},
      {"closed before the status line", silentClose.URL(), &kNoStatusLine},
      {"not HTTP", garbage.URL(), nullptr},
      {"no TLS", "https://127.0.0.1:" + std::to_string(plainToTls.port()) + "/", &kTls},
  };
  for (const Case& c : cases) {
    auto r = NewClient()->Do(Get(c.url));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().text;
    EXPECT_TRUE(r.error().text.starts_with("GET \"" + c.url + "\": ")) << r.error().text;
  }
}

TEST(PosixTransport, KeptAliveConnectionClosedByTheServerIsReplaced) {
  // Each connection answers one request as if it stayed open, then closes: the client sees that
  // before it sends the next request, and opens a new one. The next request waits for the close,
  // which a loaded machine may otherwise deliver only after the client has sent the next POST on
  // the old connection (a POST that is then, rightly, not sent again).
  std::vector<std::string> seen;
  std::mutex mu;
  ScriptedServer server([&](support::net::Socket s, int) {
    std::string req = ScriptedServer::ReadRequest(s, 5);
    {
      std::lock_guard<std::mutex> lock(mu);
      seen.push_back(req.substr(req.find("\r\n\r\n") + 4));
    }
    support::net::SendAll(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
  });
  auto client = NewClient();
  std::string data = "hello";
  for (int i = 0; i < 3; ++i) {
    BodyStream stream{data.size(), [&] {
                        return BodyReader([&, pos = size_t{0}](char* buf, size_t cap) mutable -> Result<size_t> {
                          size_t n = std::min(cap, data.size() - pos);
                          std::memcpy(buf, data.data() + pos, n);
                          pos += n;
                          return n;
                        });
                      }};
    auto r = client->Do(Request{"POST", server.URL("/p"), {}, stream});
    ASSERT_TRUE(r) << i << ": " << r.error().text;
    EXPECT_EQ(r->body, "{}");
    server.WaitClosed(i + 1);
  }
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(seen, (std::vector<std::string>{"hello", "hello", "hello"}));
}

TEST(PosixTransport, HttpsGoesThroughTheProxyWithConnect) {
  std::string head;
  ScriptedServer proxy([&](support::net::Socket s, int) {
    head = ScriptedServer::ReadRequest(s);
    support::net::SendAll(s, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  });
  std::string proxyURL = "http://user:pa%20ss@127.0.0.1:" + std::to_string(proxy.port());
  platform::ScopedEnvReader env([&](std::string_view name) -> std::optional<std::string> {
    if (name == "HTTPS_PROXY") return proxyURL;
    return std::nullopt;
  });
  auto r = NewClient()->Do(Get("https://service.invalid/records?x=1"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("refused the tunnel to service.invalid:443 with status 403"), std::string::npos)
      << r.error().text;
  EXPECT_EQ(head,
            "CONNECT service.invalid:443 HTTP/1.1\r\nHost: service.invalid:443\r\n"
            "Proxy-Authorization: Basic dXNlcjpwYSBzcw==\r\n\r\n");
}

// The addresses a name resolves to decide where a hop that may not reach the agent's own network
// goes, not the name's spelling: a name that is the loopback only by its lookup serves a request
// made to it, and is refused as a redirect from a service elsewhere.
TEST(PosixTransport, RedirectsFromElsewhereNeverConnectToTheOwnNetwork) {
  support::TestHttpServer loopback;
  loopback.Handle("GET", ".*", [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.SetContent(R"({"Token":"t"})", "application/json");
  });
  loopback.Start();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const std::string port = std::to_string(loopback.port());
  auto direct = Connection::Open("127.0.0.1", port, deadline);
  ASSERT_TRUE(direct) << direct.error().text;
  EXPECT_TRUE((*direct)->OwnNetwork());
  auto refused = Connection::Open("localhost", port, deadline, false);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text.starts_with("refused a redirect to localhost (127.0.0.1): "))
      << refused.error().text;
  EXPECT_EQ(refused.error().kind, nullptr);

  const std::vector<std::string> own = support::net::OwnIPv4Addresses();
  char name[256] = "";
  ::gethostname(name, sizeof name);
  auto alias = Connection::Open(name, port, deadline, false);
  if (own.empty() || alias || !alias.error().text.starts_with("refused"))
    GTEST_SKIP() << "needs an IPv4 address outside the loopback and a host name that resolves to the loopback";
  support::TestHttpServer elsewhere(own[0], own[0]);
  ASSERT_TRUE(elsewhere.Listening());
  elsewhere.Handle("GET", ".*", [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.status = 302;
    res.headers.push_back({"Location", std::string("http://") + name + ":" + port + "/meta"});
  });
  elsewhere.Start();
  auto away = Connection::Open(own[0], std::to_string(elsewhere.port()), deadline, false);
  ASSERT_TRUE(away) << away.error().text;
  EXPECT_FALSE((*away)->OwnNetwork());

  auto client = NewPosixClient();
  auto first = client->Do(Get(std::string("http://") + name + ":" + port + "/meta"));
  ASSERT_TRUE(first) << first.error().text;
  const int connections = loopback.Connections();
  auto redirected = client->Do(Get(elsewhere.URL("/x")));
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error().text, std::string("GET \"http://") + name + ":" + port +
                                         "/meta\": refused a redirect to " + name +
                                         " (127.0.0.1): a loopback, link-local or unspecified address, where "
                                         "the first request did not go");
  EXPECT_EQ(loopback.Connections(), connections);
}

// What a child process in namespaces of its own saw of one exchange whose name lookup goes to a
// name server that reads every query and never answers: "skip\n<why>" where the namespaces could
// not be made, else "<error kind>\n<queries that arrived>\n<seconds>\n<error text>".
std::string ExchangeWithSilentNameServer(const std::string& resolvConf) {
  auto skip = [](const std::string& what) { return "skip\n" + what + ": " + std::strerror(errno); };
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  // As root (CI) the namespaces need no user namespace; anyone else maps themselves to root in one.
  if (::unshare(CLONE_NEWNS | CLONE_NEWNET | (uid == 0 ? 0 : CLONE_NEWUSER)) != 0) return skip("unshare");
  if (uid != 0) {
    auto write = [](const char* path, const std::string& text) {
      std::ofstream f(path);
      f << text;
      f.close();
      return !f.fail();
    };
    if (!write("/proc/self/setgroups", "deny") || !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return skip("mapping the user");
  }
  // Private first, so that the bind mount below never reaches the host's mounts.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return skip("making the mounts private");
  if (::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
    return skip("mounting over /etc/resolv.conf");
  int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq lo{};
  std::strcpy(lo.ifr_name, "lo");
  if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &lo) != 0) return skip("reading the loopback's flags");
  lo.ifr_flags |= IFF_UP;
  if (::ioctl(s, SIOCSIFFLAGS, &lo) != 0) return skip("bringing the loopback up");
  ::close(s);
  int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(53);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (silent < 0 || ::bind(silent, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
    return skip("binding 127.0.0.1:53");

  platform::ScopedEnvReader noProxy([](std::string_view) -> std::optional<std::string> { return std::nullopt; });
  Options options;
  options.timeout = std::chrono::seconds(2);
  const auto start = std::chrono::steady_clock::now();
  auto r = NewClient(options)->Do(Get("http://nothing-answers.test/"));
  const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int queries = 0;
  char buf[512];
  while (::recv(silent, buf, sizeof buf, MSG_DONTWAIT) > 0) ++queries;
  if (r) return "answered\n0\n0\n";
  return std::string(r.error().kind ? r.error().kind->name : "none") + "\n" + std::to_string(queries) + "\n" +
         std::to_string(took) + "\n" + r.error().text;
}

// A name lookup ends with the exchange's time limit, however long resolv.conf lets the name
// servers take (here 5 attempts of 30 s): it fails as not sent, so that a retry may follow.
TEST(PosixTransport, NameLookupEndsWithTheExchange) {
  std::string resolvConf = testing::TempDir() + "ovra-resolv-XXXXXX";
  int fd = ::mkstemp(resolvConf.data());
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string conf = "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n";
  ASSERT_EQ(::write(fd, conf.data(), conf.size()), static_cast<ssize_t>(conf.size()));
  ::close(fd);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    ::close(out[0]);
    std::string report = ExchangeWithSilentNameServer(resolvConf);
    for (size_t at = 0; at < report.size();) {
      ssize_t n = ::write(out[1], report.data() + at, report.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  // A guard only: unbounded, the lookup would take 150 s; the child is stopped long before.
  std::string report;
  char buf[4096];
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) break;
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    report.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  std::remove(resolvConf.c_str());

  std::vector<std::string> lines;
  for (size_t at = 0; lines.size() < 3;) {
    size_t end = report.find('\n', at);
    if (end == std::string::npos) break;
    lines.push_back(report.substr(at, end - at));
    at = end + 1;
  }
  if (report.starts_with("skip\n")) GTEST_SKIP() << "needs mount and network namespaces: " << report.substr(5);
  ASSERT_EQ(lines.size(), 3u) << "the child reported no result within 60 s: " << report;
  const std::string text = report.substr(lines[0].size() + lines[1].size() + lines[2].size() + 3);
  EXPECT_EQ(text, "GET \"http://nothing-answers.test/\": timed out resolving host \"nothing-answers.test\"")
      << "after " << lines[2] << " s";
  EXPECT_EQ(lines[0], kNotSent.name);
  EXPECT_NE(lines[1], "0") << "no query reached the silent name server";
}

TEST(PosixTransport, PluginProgramMapsNoSharedNetworkStack) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer build links OpenSSL as shared libraries (cmake/plugin_executable.cmake)";
#endif
  std::string ovra = support::BuildPath("ovra");
  if (!std::filesystem::exists(ovra)) GTEST_SKIP() << "build/ovra not built";
  support::RunResult r =
      support::Run({{"/usr/bin/readelf", "-l", "-d", ovra}, support::MinimalEnv(), "", "", std::chrono::seconds(60)});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out.find("libcurl"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("libssl"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("libcrypto"), std::string::npos) << r.out;
#if defined(OVRA_STATIC_PROGRAM)
  // The static program: no interpreter to load it, and no shared library.
  EXPECT_EQ(r.out.find("INTERP"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("(NEEDED)"), std::string::npos) << r.out;
#endif
}

}  // namespace
}  // namespace base::http
