#include "base/http/addresses.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/strings.h"

namespace base::http::rules {

bool IsLoopback(std::string_view host) {
  std::string h = AsciiLower(host);
  if (h == "localhost" || h.ends_with(".localhost") || h == "::1") return true;
  return h.starts_with("127.") && std::all_of(h.begin(), h.end(), [](char c) {
           return c == '.' || std::isdigit(static_cast<unsigned char>(c));
         });
}

bool IsOwnNetworkAddress(std::span<const unsigned char> a) {
  auto ownV4 = [](const unsigned char* v4) { return v4[0] == 127 || v4[0] == 0 || (v4[0] == 169 && v4[1] == 254); };
  if (a.size() == 4) return ownV4(a.data());
  if (a.size() != 16) return false;
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return true;  // fe80::/10
  // ::, ::1, ::a.b.c.d (IPv4-compatible) and ::ffff:a.b.c.d (IPv4-mapped)
  if (std::any_of(a.begin(), a.begin() + 10, [](unsigned char b) { return b != 0; })) return false;
  const bool mapped = a[10] == 0xff && a[11] == 0xff;
  if (!mapped && (a[10] != 0 || a[11] != 0)) return false;
  if (!mapped && a[12] == 0 && a[13] == 0 && a[14] == 0 && a[15] <= 1) return true;  // :: and ::1
  return ownV4(a.data() + 12);
}

namespace {

// An IPv4 literal as inet_aton reads it: one to four parts, each decimal, octal (a leading 0) or
// hex (0x), the last filling the bytes left.
std::optional<std::array<unsigned char, 4>> ParseIPv4(std::string_view s) {
  std::vector<uint64_t> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    std::string_view p = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (p.empty() || parts.size() == 4) return std::nullopt;
    unsigned base = 10;
    if (p.size() > 1 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
      base = 16;
      p.remove_prefix(2);
    } else if (p.size() > 1 && p[0] == '0') {
      base = 8;
      p.remove_prefix(1);
    }
    uint64_t v = 0;
    for (char c : p) {
      const std::optional<int> d = HexDigitValue(c);
      if (!d || static_cast<unsigned>(*d) >= base || v > 0xffffffffu) return std::nullopt;
      v = v * base + static_cast<unsigned>(*d);
    }
    parts.push_back(v);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  uint64_t value = 0;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] > 255) return std::nullopt;
    value |= parts[i] << (8 * (3 - i));
  }
  if (parts.back() >= (uint64_t{1} << (8 * (5 - parts.size())))) return std::nullopt;
  value |= parts.back();
  return std::array<unsigned char, 4>{static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                      static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

// An IPv6 literal (RFC 4291 text forms, a zone after "%" ignored).
std::optional<std::array<unsigned char, 16>> ParseIPv6(std::string_view s) {
  s = s.substr(0, s.find('%'));
  std::array<unsigned char, 16> out{};
  std::vector<uint16_t> head, tail;
  bool gap = false;
  std::vector<uint16_t>* into = &head;
  if (s.starts_with("::")) {
    gap = true;
    into = &tail;
    s.remove_prefix(2);
  }
  std::optional<std::array<unsigned char, 4>> v4;
  while (!s.empty()) {
    size_t colon = s.find(':');
    std::string_view group = s.substr(0, colon);
    if (colon == std::string_view::npos && group.find('.') != std::string_view::npos) {
      v4 = ParseIPv4(group);
      // Only the dotted quad form is an IPv4 tail.
      if (!v4 || std::count(group.begin(), group.end(), '.') != 3) return std::nullopt;
      break;
    }
    if (group.empty() || group.size() > 4) return std::nullopt;
    uint16_t v = 0;
    for (char c : group) {
      const std::optional<int> d = HexDigitValue(c);
      if (!d) return std::nullopt;
      v = static_cast<uint16_t>(v * 16 + *d);
    }
    into->push_back(v);
    if (colon == std::string_view::npos) break;
    s.remove_prefix(colon + 1);
    if (s.starts_with(':')) {
      if (gap) return std::nullopt;
      gap = true;
      into = &tail;
      s.remove_prefix(1);
    } else if (s.empty()) {
      return std::nullopt;
    }
  }
  const size_t groups = head.size() + tail.size() + (v4 ? 2 : 0);
  if (groups > 8 || (!gap && groups != 8) || (gap && groups == 8)) return std::nullopt;
  size_t at = 0;
  for (uint16_t g : head) out[at++] = static_cast<unsigned char>(g >> 8), out[at++] = static_cast<unsigned char>(g);
  at = 16 - 2 * tail.size() - (v4 ? 4 : 0);
  for (uint16_t g : tail) out[at++] = static_cast<unsigned char>(g >> 8), out[at++] = static_cast<unsigned char>(g);
  if (v4) std::copy(v4->begin(), v4->end(), out.begin() + 12);
  return out;
}

}  // namespace

bool NamesOwnNetwork(std::string_view host) {
  std::string h = AsciiLower(host);
  if (h.ends_with('.')) h.pop_back();
  if (h == "localhost" || h.ends_with(".localhost")) return true;
  if (h.find(':') != std::string::npos) {
    auto v6 = ParseIPv6(h);
    return v6 && IsOwnNetworkAddress(*v6);
  }
  auto v4 = ParseIPv4(h);
  return v4 && IsOwnNetworkAddress(*v4);
}

std::optional<std::vector<unsigned char>> AddressOf(std::string_view host) {
  if (host.find(':') != std::string_view::npos) {
    auto v6 = ParseIPv6(host);
    if (v6) return std::vector<unsigned char>(v6->begin(), v6->end());
    return std::nullopt;
  }
  // Only the dotted quad: "10.1" in a list is more likely a domain's tail than an address.
  if (std::count(host.begin(), host.end(), '.') != 3) return std::nullopt;
  auto v4 = ParseIPv4(host);
  if (v4) return std::vector<unsigned char>(v4->begin(), v4->end());
  return std::nullopt;
}

std::string_view PortValue(std::string_view port) {
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  return port;
}

std::optional<uint16_t> PortNumber(std::string_view port) {
  port = PortValue(port);
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  unsigned value = 0;
  for (char c : port) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

bool PortInRange(std::string_view port) { return PortNumber(port).has_value(); }

}  // namespace base::http::rules
