#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "loopback/socket.h"

namespace loopback::net {

Socket Listen(int port, int& bound, std::string& error, const char* address) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return kNoSocket;
  }
  // SO_REUSEADDR alone: a restart may take a port whose last connections linger, but a port that
  // another program listens on is refused (SO_REUSEPORT would let a second server listen beside
  // the first and take part of its traffic).
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (::inet_pton(AF_INET, address, &a.sin_addr) != 1) {
    error = std::string("not an IPv4 address: ") + address;
    ::close(fd);
    return kNoSocket;
  }
  a.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof a;
  // getsockname rewrites `a` with the address really bound, so for `port` 0 the system's choice,
  // say 40123, is what reaches `bound`.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    // Read before close, which may set errno itself.
    error = std::strerror(errno);
    ::close(fd);
    return kNoSocket;
  }
  bound = ntohs(a.sin_port);
  return fd;
}

std::vector<std::string> OwnIPv4Addresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&in->sin_addr);
    if (b[0] == 127 || b[0] == 0 || (b[0] == 169 && b[1] == 254)) continue;
    char text[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out.push_back(text);
  }
  ::freeifaddrs(list);
  return out;
}

Socket ListenOnLoopback(int& port) {
  std::string error;
  return Listen(0, port, error);
}

Socket BindOnLoopback(int& port) {
  // No SO_REUSEADDR: another socket could then share the port as long as neither listens.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  port = ntohs(a.sin_port);
  return fd;
}

Socket Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return kNoSocket;
}

Socket Accept(Socket listener, int* peerPort) {
  for (;;) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int c = ::accept4(static_cast<int>(listener), reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
    // A signal, or a peer that gave up while still queued, says nothing about the listener, so the
    // wait goes on.
    if (c < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
    if (c < 0) return kNoSocket;
    int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (peerPort) *peerPort = ntohs(a.sin_port);
    return c;
  }
}

bool WaitReadable(Socket s, int timeoutMs) {
  pollfd p{static_cast<int>(s), POLLIN, 0};
  for (;;) {
    int n = ::poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    // A hangup or socket error also counts as ready; the recv that follows then reports it.
    return n > 0;
  }
}

long Receive(Socket s, char* buf, size_t cap, int timeoutMs) {
  if (!WaitReadable(s, timeoutMs)) return -1;
  for (;;) {
    ssize_t n = ::recv(static_cast<int>(s), buf, cap, 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool SendAll(Socket s, std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, writing to a departed peer would raise SIGPIPE, which by default ends
    // the process. The kernel may take only part, say 3000 of 5000 bytes; the loop then sends the
    // other 2000.
    ssize_t n = ::send(static_cast<int>(s), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void SetTimeouts(Socket s, int ms) {
  // 1500 ms becomes 1 s and 500000 us, as the microsecond part must stay below a million.
  timeval t{ms / 1000, static_cast<suseconds_t>(ms % 1000 * 1000)};
  ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

void ShutDown(Socket s) { ::shutdown(static_cast<int>(s), SHUT_RDWR); }
void Close(Socket s) { ::close(static_cast<int>(s)); }

}  // namespace loopback::net
