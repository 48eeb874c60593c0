// The few socket calls the test servers need, the same on Linux and Windows (socket_posix.cpp,
// socket_windows.cpp). Loopback only.
#pragma once

#include <cstdint>
#include <string_view>

namespace support::net {

using Socket = std::intptr_t;  // -1 is no socket
inline constexpr Socket kNoSocket = -1;

// A socket listening on 127.0.0.1 at a port the system picks, which goes to `port`.
Socket ListenOnLoopback(int& port);
// The next connection, with the peer's port; kNoSocket once the listener is shut down.
Socket Accept(Socket listener, int* peerPort);
// Up to `cap` bytes; 0 at the end, negative on an error or after `timeoutMs` without data.
long Receive(Socket s, char* buf, size_t cap, int timeoutMs);
// All of `bytes`; false when the peer has gone.
bool SendAll(Socket s, std::string_view bytes);
// Wakes a thread blocked in Accept or Receive on `s`.
void ShutDown(Socket s);
void Close(Socket s);

// The reason phrase of a status line the test servers write; clients go by the code alone.
inline const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace support::net
