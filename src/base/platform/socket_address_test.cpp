#include "base/platform/socket_address.h"

#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace base::platform {
namespace {

// A socket address of `family` holding `bytes` where that family keeps its address, next to a
// port and (IPv6) a flow label that are not part of it.
sockaddr_storage Address(int family, const std::vector<unsigned char>& bytes) {
  sockaddr_storage out;
  std::memset(&out, 0, sizeof out);
  if (family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(0x7f01);
    in6->sin6_flowinfo = htonl(0x7f000001);
    std::memcpy(&in6->sin6_addr, bytes.data(), bytes.size());
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&out);
    in->sin_family = static_cast<decltype(in->sin_family)>(family);
    in->sin_port = htons(0x7f01);
    std::memcpy(&in->sin_addr, bytes.data(), bytes.size());
  }
  return out;
}

TEST(SocketAddress, BytesAndText) {
  struct Case {
    int family;
    std::vector<unsigned char> bytes;
    const char* text;
  } cases[] = {
      {AF_INET, {127, 0, 0, 1}, "127.0.0.1"},
      {AF_INET, {192, 0, 2, 7}, "192.0.2.7"},
      {AF_INET6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {AF_INET6, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:db8::1"},
      {AF_INET6, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "fe80::1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sockaddr_storage storage = Address(c.family, c.bytes);
    const auto* sa = reinterpret_cast<const sockaddr*>(&storage);
    std::span<const unsigned char> bytes = IpAddressBytes(sa);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.end()), c.bytes);
    EXPECT_EQ(IpAddressText(sa), c.text);
  }
  // Neither IPv4 nor IPv6: no address, whatever its bytes would say.
  sockaddr_storage other = Address(AF_UNSPEC, {127, 0, 0, 1});
  EXPECT_TRUE(IpAddressBytes(reinterpret_cast<const sockaddr*>(&other)).empty());
  EXPECT_EQ(IpAddressText(reinterpret_cast<const sockaddr*>(&other)), "");
}

}  // namespace
}  // namespace base::platform
