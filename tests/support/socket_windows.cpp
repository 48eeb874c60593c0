#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>
#include <set>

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

// The sockets ShutDown has ended and Close has not yet released. Wine's WSAPoll does not wake for
// a shutdown made by another thread, so Receive waits in short slices and looks here between them;
// otherwise a server's stop would wait out every kept-alive connection's time limit.
std::mutex shutMu;
std::set<SOCKET> shut;

bool IsShut(SOCKET s) {
  std::lock_guard<std::mutex> lock(shutMu);
  return shut.count(s) > 0;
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
  constexpr int kSliceMs = 50;
  for (int waited = 0;;) {
    const int slice = std::min(kSliceMs, std::max(timeoutMs - waited, 0));
    WSAPOLLFD p{S(s), POLLRDNORM, 0};
    const int ready = ::WSAPoll(&p, 1, slice);
    if (ready > 0) return ::recv(S(s), buf, static_cast<int>(cap), 0);
    if (ready < 0) return -1;
    waited += slice;
    if (waited >= timeoutMs || IsShut(S(s))) return -1;
  }
}

bool SendAll(Socket s, std::string_view bytes) {
  while (!bytes.empty()) {
    int n = ::send(S(s), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void ShutDown(Socket s) {
  {
    std::lock_guard<std::mutex> lock(shutMu);
    shut.insert(S(s));
  }
  ::shutdown(S(s), SD_BOTH);
}

void Close(Socket s) {
  {
    std::lock_guard<std::mutex> lock(shutMu);
    shut.erase(S(s));  // the system may give the number to the next socket
  }
  ::closesocket(S(s));
}

}  // namespace support::net
