// upload_sink: a minimal HTTP/1.1 sink on 127.0.0.1 for timing uploads, so the figures measure the
// uploader and not a server. Every POST (or PUT) is read to the end of its body (Content-Length
// or chunked) and answered 200 {"status":"ok"}; every GET is answered with a service discovery
// document whose record store URL points back at the sink. Connections are kept alive, one
// thread each.
//
// With --delay-ms N every POST is answered N milliseconds after its body arrived, standing in for
// a round trip to a distant service and its own time. GET /_sink/count answers
// {"posts":N,"bytes":B}: the POSTs answered so far and the body bytes they carried together (the
// data of a chunked body, without its framing), so that a benchmark can check that every request
// arrived whole. A body cut short by a closed connection counts in neither.
//
// With --tls-cert PEM --tls-key PEM it serves HTTPS (OpenSSL), for uploads timed over TLS.
//
// Usage: upload_sink [--delay-ms N] [--tls-cert PEM --tls-key PEM]
//   prints "listening on 127.0.0.1:PORT" and serves until killed.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string base;  // http://127.0.0.1:PORT
int delayMs = 0;
std::atomic<unsigned long long> posts{0};
std::atomic<unsigned long long> bodyBytes{0};
SSL_CTX* tls = nullptr;  // set: connections speak TLS

// One connection, in clear or over TLS.
struct Conn {
  int fd;
  SSL* ssl = nullptr;
  long Read(char* buf, size_t n) {
    if (ssl) return ::SSL_read(ssl, buf, static_cast<int>(std::min<size_t>(n, 1 << 30)));
    return ::recv(fd, buf, n, 0);
  }
  long Write(const char* data, size_t n) {
    if (ssl) return ::SSL_write(ssl, data, static_cast<int>(n));
    return ::send(fd, data, n, MSG_NOSIGNAL);
  }
  void Close() {
    if (ssl) ::SSL_free(ssl);
    ::close(fd);
  }
};

bool SendAll(Conn& fd, const std::string& s) {
  for (size_t done = 0; done < s.size();) {
    long n = fd.Write(s.data() + done, s.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string Answer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Reads from the socket into `pending` until it holds at least `want` bytes; false at the end.
bool Fill(Conn& fd, std::string& pending, size_t want, std::vector<char>& buf) {
  while (pending.size() < want) {
    long n = fd.Read(buf.data(), buf.size());
    if (n <= 0) return false;
    pending.append(buf.data(), static_cast<size_t>(n));
  }
  return true;
}

// Discards `length` body bytes, taking those already in `pending` first.
bool Skip(Conn& fd, std::string& pending, unsigned long long length, std::vector<char>& buf) {
  unsigned long long have = std::min<unsigned long long>(pending.size(), length);
  pending.erase(0, static_cast<size_t>(have));
  while (have < length) {
    long n = fd.Read(buf.data(), static_cast<size_t>(std::min<unsigned long long>(buf.size(), length - have)));
    if (n <= 0) return false;
    have += static_cast<unsigned long long>(n);
  }
  return true;
}

// Discards a chunked body (as `curl -T -` sends one): size lines, data, the final empty chunk;
// adds the data's bytes to `length`.
bool SkipChunked(Conn& fd, std::string& pending, std::vector<char>& buf, unsigned long long& length) {
  for (;;) {
    size_t eol;
    while ((eol = pending.find("\r\n")) == std::string::npos) {
      if (!Fill(fd, pending, pending.size() + 1, buf)) return false;
    }
    unsigned long long size = std::strtoull(pending.c_str(), nullptr, 16);
    pending.erase(0, eol + 2);
    if (size == 0) {
      // No trailers are sent by the peers: just the closing line break.
      if (!Fill(fd, pending, 2, buf)) return false;
      pending.erase(0, 2);
      return true;
    }
    if (!Skip(fd, pending, size, buf) || !Fill(fd, pending, 2, buf)) return false;
    length += size;
    pending.erase(0, 2);
  }
}

void Serve(int socket) {
  Conn fd{socket};
  if (tls) {
    fd.ssl = ::SSL_new(tls);
    ::SSL_set_fd(fd.ssl, socket);
    if (::SSL_accept(fd.ssl) != 1) {
      fd.Close();
      return;
    }
  }
  std::vector<char> buf(1 << 20);
  std::string pending;
  for (;;) {
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill(fd, pending, pending.size() + 1, buf)) {
        fd.Close();
        return;
      }
    }
    std::string head = pending.substr(0, end);
    pending.erase(0, end + 4);
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Clients that ask before sending a large body (curl -T) get the go-ahead at once.
    if (lower.find("\r\nexpect: 100-continue") != std::string::npos && !SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) {
      fd.Close();
      return;
    }
    bool ok;
    unsigned long long length = 0;
    if (lower.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
      ok = SkipChunked(fd, pending, buf, length);
    } else {
      if (size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
        length = std::strtoull(lower.c_str() + at + 17, nullptr, 10);
      }
      ok = Skip(fd, pending, length, buf);
    }
    const bool get = head.starts_with("GET ");
    if (!get && delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    if (!get && ok) {
      // The bytes first: a reader that sees the new count also sees its body's bytes.
      bodyBytes += length;
      ++posts;
    }
    std::string answer = head.starts_with("GET /_sink/count ")
                             ? Answer("{\"posts\":" + std::to_string(posts.load()) +
                                      ",\"bytes\":" + std::to_string(bodyBytes.load()) + "}")
                         : get ? Answer("{\"service_urls\":{\"dlms\":\"" + base + "/dlms\",\"gateservice\":\"" + base +
                                        "/gate\",\"lyrabroker\":\"" + base + "\",\"cfapi\":\"" + base +
                                        "/cfapi\",\"controlcenter\":\"" + base + "/console\",\"envid\":\"sink\"}}")
                               : Answer("{\"status\":\"ok\"}");
    if (!ok || !SendAll(fd, answer)) {
      fd.Close();
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string cert, key;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--delay-ms" && i + 1 < argc) {
      delayMs = std::atoi(argv[++i]);
    } else if (arg == "--tls-cert" && i + 1 < argc) {
      cert = argv[++i];
    } else if (arg == "--tls-key" && i + 1 < argc) {
      key = argv[++i];
    } else {
      std::fprintf(stderr, "usage: upload_sink [--delay-ms N] [--tls-cert PEM --tls-key PEM]\n");
      return 2;
    }
  }
  if (!cert.empty()) {
    tls = ::SSL_CTX_new(::TLS_server_method());
    if (::SSL_CTX_use_certificate_chain_file(tls, cert.c_str()) != 1 ||
        ::SSL_CTX_use_PrivateKey_file(tls, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      std::fprintf(stderr, "upload_sink: cannot load %s and %s\n", cert.c_str(), key.c_str());
      return 1;
    }
  }
  int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(lfd, 128) != 0 ||
      ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::perror("upload_sink");
    return 1;
  }
  base = (tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(ntohs(a.sin_port));
  std::printf("listening on 127.0.0.1:%d\n", ntohs(a.sin_port));
  std::fflush(stdout);
  for (;;) {
    int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread(Serve, fd).detach();
  }
}
