// The IP address a socket address holds, for code that judges or names it without the system's
// socket headers (the HTTP transports on either platform).
#pragma once

#include <span>
#include <string>

struct sockaddr;

namespace base::platform {

// The address bytes of `address` in network order: 4 for IPv4, 16 for IPv6, pointing into
// `address`; none for any other family.
std::span<const unsigned char> IpAddressBytes(const sockaddr* address);

// The IP address of `address` as text ("192.0.2.1", "2001:db8::1"), without its port; empty for
// any other family.
std::string IpAddressText(const sockaddr* address);

}  // namespace base::platform
