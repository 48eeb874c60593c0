#include <winsock2.h>
#include <ws2tcpip.h>

#include "support/socket.h"

namespace support::net {
namespace {

SOCKET S(Socket s) { return static_cast<SOCKET>(s); }

void StartWinsock() {
  static bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

}  // namespace

Socket ListenOnLoopback(int& port) {
  StartWinsock();
  SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 64);
  int len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return static_cast<Socket>(fd);
}

Socket Accept(Socket listener, int* peerPort) {
  sockaddr_in a{};
  int len = sizeof a;
  SOCKET c = ::accept(S(listener), reinterpret_cast<sockaddr*>(&a), &len);
  if (c == INVALID_SOCKET) return kNoSocket;
  BOOL one = TRUE;
  ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  if (peerPort) *peerPort = ntohs(a.sin_port);
  return static_cast<Socket>(c);
}

long Receive(Socket s, char* buf, size_t cap, int timeoutMs) {
  WSAPOLLFD p{S(s), POLLRDNORM, 0};
  if (::WSAPoll(&p, 1, timeoutMs) <= 0) return -1;
  return ::recv(S(s), buf, static_cast<int>(cap), 0);
}

bool SendAll(Socket s, std::string_view bytes) {
  while (!bytes.empty()) {
    int n = ::send(S(s), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void ShutDown(Socket s) { ::shutdown(S(s), SD_BOTH); }
void Close(Socket s) { ::closesocket(S(s)); }

}  // namespace support::net
