/*
 * Thin wrappers over POSIX sockets for loopback tests, in which a thread can block in Accept or
 * Receive until a connection, data or a time limit ends the wait. Failures come back as return
 * values.
 */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/socket.h"

namespace support::net {

Socket ListenOnLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 64);
  // The zeroed address asked for port 0, so the system chose a free one, which is read back here.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

Socket Accept(Socket listener, int* peerPort) {
  for (;;) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int c = ::accept4(static_cast<int>(listener), reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
    if (c < 0 && errno == EINTR) continue;
    if (c < 0) return kNoSocket;
    int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (peerPort) *peerPort = ntohs(a.sin_port);
    return c;
  }
}

long Receive(Socket s, char* buf, size_t cap, int timeoutMs) {
  pollfd p{static_cast<int>(s), POLLIN, 0};
  // A timeout gives -1, as a failed poll or recv does; 0 from recv means the peer has closed its
  // side.
  if (::poll(&p, 1, timeoutMs) <= 0) return -1;
  return static_cast<long>(::recv(static_cast<int>(s), buf, cap, 0));
}

bool SendAll(Socket s, std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and could end the
    // test program.
    ssize_t n = ::send(static_cast<int>(s), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // send may take part of the data: 4 of 10 bytes leaves 6 for the next round.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void ShutDown(Socket s) { ::shutdown(static_cast<int>(s), SHUT_RDWR); }
void Close(Socket s) { ::close(static_cast<int>(s)); }

}  // namespace support::net
