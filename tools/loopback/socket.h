// The few socket calls the loopback servers need (the stand-in's and the tests'), the same on
// Linux and Windows (socket_posix.cpp, socket_windows.cpp). Loopback only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace loopback::net {

using Socket = std::intptr_t;  // -1 is no socket
inline constexpr Socket kNoSocket = -1;

// A socket listening on 127.0.0.1 at `port`, or at one the system picks when `port` is 0; the
// port it listens on goes to `bound`. kNoSocket when the port cannot be had, with the system's
// reason in `error` ("Address already in use"). A port another program listens on is refused: no
// address sharing beyond taking over a port whose last connections still linger.
// `address` is another IPv4 address of this machine to listen on instead (tests of a service that is
// not on the loopback).
Socket Listen(int port, int& bound, std::string& error, const char* address = "127.0.0.1");
// This machine's IPv4 addresses outside the loopback, link-local and unspecified ranges, in the
// order the system lists its interfaces; none on Windows (the tests that use them run on Linux).
std::vector<std::string> OwnIPv4Addresses();
// A socket listening on 127.0.0.1 at a port the system picks, which goes to `port`.
Socket ListenOnLoopback(int& port);
// A socket bound to 127.0.0.1 at a port the system picks (to `port`) that never listens: while it
// is open, a connection to that port is refused and no other socket can bind it. kNoSocket when
// none can be had.
Socket BindOnLoopback(int& port);
// A connection to 127.0.0.1:`port`; kNoSocket when refused.
Socket Connect(int port);
// The next connection, with the peer's port; kNoSocket once the listener is shut down.
Socket Accept(Socket listener, int* peerPort);
// Whether bytes (or the end) can be read from `s` within `timeoutMs`.
bool WaitReadable(Socket s, int timeoutMs);
// Up to `cap` bytes; 0 at the end, negative on an error or after `timeoutMs` without data.
long Receive(Socket s, char* buf, size_t cap, int timeoutMs);
// All of `bytes`; false when the peer has gone (or took none of them for the send time limit).
bool SendAll(Socket s, std::string_view bytes);
// Limits each blocking send, and each receive made without Receive (a TLS handshake), to `ms`.
void SetTimeouts(Socket s, int ms);
// Wakes a thread blocked in Accept or Receive on `s`.
void ShutDown(Socket s);
void Close(Socket s);

}  // namespace loopback::net
