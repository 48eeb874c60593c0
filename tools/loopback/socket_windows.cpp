#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

#include "loopback/socket.h"

namespace loopback::net {
namespace {

// INVALID_SOCKET has all bits set, so it and kNoSocket (-1) convert into each other.
SOCKET S(Socket s) { return static_cast<SOCKET>(s); }

void StartWinsock() {
  // A static local is initialised once even when several threads arrive together, so WSAStartup
  // runs a single time and later calls cost almost nothing.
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

Socket Listen(int port, int& bound, std::string& error, const char* address) {
  StartWinsock();
  SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd == INVALID_SOCKET) {
    error = "socket error " + std::to_string(::WSAGetLastError());
    return kNoSocket;
  }
  // A port another program listens on is refused (Windows' SO_REUSEADDR would take it over).
  BOOL yes = TRUE;
  ::setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (::inet_pton(AF_INET, address, &a.sin_addr) != 1) {
    error = std::string("not an IPv4 address: ") + address;
    ::closesocket(fd);
    return kNoSocket;
  }
  a.sin_port = htons(static_cast<u_short>(port));
  int len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    // Taken before closesocket, which may replace the last error.
    const int code = ::WSAGetLastError();
    // The busy-port case is worded as on Linux, so callers see the same text on both systems.
    error = code == WSAEADDRINUSE ? "Address already in use" : "socket error " + std::to_string(code);
    ::closesocket(fd);
    return kNoSocket;
  }
  bound = ntohs(a.sin_port);
  return static_cast<Socket>(fd);
}

std::vector<std::string> OwnIPv4Addresses() { return {}; }

Socket ListenOnLoopback(int& port) {
  std::string error;
  return Listen(0, port, error);
}

Socket BindOnLoopback(int& port) {
  StartWinsock();
  SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd == INVALID_SOCKET) return kNoSocket;
  BOOL yes = TRUE;
  ::setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::closesocket(fd);
    return kNoSocket;
  }
  port = ntohs(a.sin_port);
  return static_cast<Socket>(fd);
}

Socket Connect(int port) {
  StartWinsock();
  SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<u_short>(port));
  if (fd != INVALID_SOCKET && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
    return static_cast<Socket>(fd);
  if (fd != INVALID_SOCKET) ::closesocket(fd);
  return kNoSocket;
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

bool WaitReadable(Socket s, int timeoutMs) {
  constexpr int kSliceMs = 50;
  for (int waited = 0;;) {
    // The last slice is cut to what is left: 120 ms is waited as 50, 50 and 20. A timeout of 0
    // polls once without blocking.
    const int slice = std::min(kSliceMs, std::max(timeoutMs - waited, 0));
    WSAPOLLFD p{S(s), POLLRDNORM, 0};
    const int ready = ::WSAPoll(&p, 1, slice);
    if (ready > 0) return true;
    if (ready < 0) return false;
    waited += slice;
    // Tested after the poll, so data that has already arrived is still reported for a socket that
    // was shut down. A shutdown from another thread is noticed after at most about one slice.
    if (waited >= timeoutMs || IsShut(S(s))) return false;
  }
}

long Receive(Socket s, char* buf, size_t cap, int timeoutMs) {
  if (!WaitReadable(s, timeoutMs)) return -1;
  // recv takes an int length, so a larger `cap` is cut to 1 << 30 before the cast; the caller just
  // gets fewer bytes.
  return ::recv(S(s), buf, static_cast<int>(std::min<size_t>(cap, 1 << 30)), 0);
}

bool SendAll(Socket s, std::string_view bytes) {
  while (!bytes.empty()) {
    int n = ::send(S(s), bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void SetTimeouts(Socket s, int ms) {
  // Winsock takes these limits as a DWORD of milliseconds, not as a timeval.
  DWORD t = static_cast<DWORD>(ms);
  ::setsockopt(S(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&t), sizeof t);
  ::setsockopt(S(s), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&t), sizeof t);
}

void ShutDown(Socket s) {
  {
    std::lock_guard<std::mutex> lock(shutMu);
    // Marked before the shutdown call, so a Receive that wakes from its slice meanwhile already
    // finds the mark.
    shut.insert(S(s));
  }
  ::shutdown(S(s), SD_BOTH);
}

void Close(Socket s) {
  {
    std::lock_guard<std::mutex> lock(shutMu);
    // A mark left behind would make waits on that next socket give up after one slice.
    shut.erase(S(s));  // the system may give the number to the next socket
  }
  ::closesocket(S(s));
}

}  // namespace loopback::net
