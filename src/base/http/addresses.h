// Hosts, addresses and ports as both HTTP transports read them: IP literals in every spelling the
// C library's resolvers take, the agent's own network, and a URL's port digits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace base::http::rules {

// The TCP port that the digits `port` name, read alike by both transports: decimal digits only,
// leading zeros allowed ("0080" is 80), 1 to 65535. Nothing for any other text, however many
// digits it has (a larger number is never wrapped to another port) and for 0, which names no
// port a server listens on (and is WinHTTP's "the scheme's default").
std::optional<uint16_t> PortNumber(std::string_view port);

// Whether `port` names a TCP port (PortNumber).
bool PortInRange(std::string_view port);

// Whether `host` is a loopback name or address: localhost (and its subdomains), 127.x.y.z, ::1.
bool IsLoopback(std::string_view host);

// Whether `address` (4 bytes of IPv4 or 16 of IPv6, in network order) lies in the agent's own
// network, where a redirect from a request that started elsewhere must never lead: loopback
// (127.0.0.0/8, ::1), link-local (169.254.0.0/16, fe80::/10) or unspecified (0.0.0.0/8, ::), and
// those IPv4 addresses in their IPv4-mapped (::ffff:a.b.c.d) and IPv4-compatible (::a.b.c.d)
// forms. Any other length is not.
bool IsOwnNetworkAddress(std::span<const unsigned char> address);

// Whether `host` (a URL's host name, without brackets) names such an address by itself, before any
// lookup: localhost or a subdomain of it, or an IP literal that IsOwnNetworkAddress takes, in
// any form the C library's resolvers read as one (dotted IPv4 with one to four parts in decimal,
// octal or hex: "127.1", "0x7f000001"; IPv6 with an IPv4 tail).
bool NamesOwnNetwork(std::string_view host);

// The address an IP literal names (4 or 16 bytes, in network order): IPv6, or IPv4 as a dotted
// quad only (in a NO_PROXY list "10.1" is more likely a domain's tail than an address); nothing
// for a name.
std::optional<std::vector<unsigned char>> AddressOf(std::string_view host);

// Port digits without their leading zeros ("0080" and "80" are one port); empty stays empty.
std::string_view PortValue(std::string_view port);

}  // namespace base::http::rules
