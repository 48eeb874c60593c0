// upload_sink: a minimal HTTP/1.1 sink on 127.0.0.1 for timing uploads, so the figures measure the
// uploader and not a server. Every POST (or PUT) is read to the end of its body (Content-Length
// or chunked) and answered 200 {"status":"ok"}; every GET is answered with a service discovery
// document whose record store URL points back at the sink. Connections are kept alive, one
// thread each.
//
// With --delay-ms N every POST is answered N milliseconds after its body arrived, standing in for
// a round trip to a distant service and its own time. GET /_sink/count answers {"posts":N}, the
// POSTs answered so far, so a benchmark can check that every request arrived.
//
// Usage: upload_sink [--delay-ms N]   prints "listening on 127.0.0.1:PORT" and serves until killed.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string base;  // http://127.0.0.1:PORT
int delayMs = 0;
std::atomic<unsigned long long> posts{0};

bool SendAll(int fd, const std::string& s) {
  for (size_t done = 0; done < s.size();) {
    ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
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
bool Fill(int fd, std::string& pending, size_t want, std::vector<char>& buf) {
  while (pending.size() < want) {
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) return false;
    pending.append(buf.data(), static_cast<size_t>(n));
  }
  return true;
}

// Discards `length` body bytes, taking those already in `pending` first.
bool Skip(int fd, std::string& pending, unsigned long long length, std::vector<char>& buf) {
  unsigned long long have = std::min<unsigned long long>(pending.size(), length);
  pending.erase(0, static_cast<size_t>(have));
  while (have < length) {
    ssize_t n = ::recv(fd, buf.data(), static_cast<size_t>(std::min<unsigned long long>(buf.size(), length - have)), 0);
    if (n <= 0) return false;
    have += static_cast<unsigned long long>(n);
  }
  return true;
}

// Discards a chunked body (as `curl -T -` sends one): size lines, data, the final empty chunk.
bool SkipChunked(int fd, std::string& pending, std::vector<char>& buf) {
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
    pending.erase(0, 2);
  }
}

void Serve(int fd) {
  std::vector<char> buf(1 << 20);
  std::string pending;
  for (;;) {
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill(fd, pending, pending.size() + 1, buf)) {
        ::close(fd);
        return;
      }
    }
    std::string head = pending.substr(0, end);
    pending.erase(0, end + 4);
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Clients that ask before sending a large body (curl -T) get the go-ahead at once.
    if (lower.find("\r\nexpect: 100-continue") != std::string::npos && !SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) {
      ::close(fd);
      return;
    }
    bool ok;
    if (lower.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
      ok = SkipChunked(fd, pending, buf);
    } else {
      unsigned long long length = 0;
      if (size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
        length = std::strtoull(lower.c_str() + at + 17, nullptr, 10);
      }
      ok = Skip(fd, pending, length, buf);
    }
    const bool get = head.starts_with("GET ");
    if (!get && delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    if (!get && ok) ++posts;
    std::string answer = head.starts_with("GET /_sink/count ")
                             ? Answer("{\"posts\":" + std::to_string(posts.load()) + "}")
                         : get ? Answer("{\"service_urls\":{\"dlms\":\"" + base + "/dlms\",\"gateservice\":\"" + base +
                                        "/gate\",\"lyrabroker\":\"" + base + "\",\"cfapi\":\"" + base +
                                        "/cfapi\",\"controlcenter\":\"" + base + "/console\",\"envid\":\"sink\"}}")
                               : Answer("{\"status\":\"ok\"}");
    if (!ok || !SendAll(fd, answer)) {
      ::close(fd);
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--delay-ms" && i + 1 < argc) {
      delayMs = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: upload_sink [--delay-ms N]\n");
      return 2;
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
  base = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  std::printf("listening on 127.0.0.1:%d\n", ntohs(a.sin_port));
  std::fflush(stdout);
  for (;;) {
    int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread(Serve, fd).detach();
  }
}
