#include "base/http/proxies.h"

#include <algorithm>
#include <string>

#include "base/format.h"
#include "base/http/addresses.h"
#include "base/platform/env.h"
#include "base/strings.h"

namespace base::http::rules {

namespace {

// Whether `address` lies in the block "ADDRESS/BITS" `block`.
bool InBlock(const std::vector<unsigned char>& address, std::string_view block) {
  size_t slash = block.find('/');
  auto base = AddressOf(block.substr(0, slash));
  std::string_view bitsText = block.substr(slash + 1);
  if (!base || base->size() != address.size() || bitsText.empty() || bitsText.size() > 3 ||
      bitsText.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  const size_t bits = static_cast<size_t>(std::stoul(std::string(bitsText)));
  if (bits > 8 * address.size()) return false;
  for (size_t i = 0; i < bits / 8; ++i)
    if (address[i] != (*base)[i]) return false;
  if (bits % 8 == 0) return true;
  const unsigned char mask = static_cast<unsigned char>(0xff << (8 - bits % 8));
  return (address[bits / 8] & mask) == ((*base)[bits / 8] & mask);
}

}  // namespace

bool NoProxyMatches(std::string_view host, std::string_view noProxy, std::string_view port) {
  std::string h = AsciiLower(host);
  if (h.ends_with('.')) h.pop_back();
  const auto hostAddress = AddressOf(h);
  size_t start = 0;
  while (start <= noProxy.size()) {
    size_t end = noProxy.find(',', start);
    if (end == std::string_view::npos) end = noProxy.size();
    std::string entry = AsciiLower(TrimAscii(noProxy.substr(start, end - start), " \t"));
    start = end + 1;
    if (entry == "*") return true;
    // "host:port" and "[v6]:port" name that port only; a bare IPv6 address has several colons.
    std::optional<std::string> entryPort;
    if (entry.starts_with('[')) {
      size_t close = entry.find(']');
      if (close == std::string::npos) continue;
      if (close + 1 < entry.size()) {
        if (entry[close + 1] != ':') continue;
        entryPort = entry.substr(close + 2);
      }
      entry = entry.substr(1, close - 1);
    } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
      entryPort = entry.substr(entry.find(':') + 1);
      entry.erase(entry.find(':'));
    }
    if (entryPort && (entryPort->empty() || port.empty() || PortValue(*entryPort) != PortValue(port))) continue;
    if (entry.find('/') != std::string::npos) {
      if (hostAddress && InBlock(*hostAddress, entry)) return true;
      continue;
    }
    if (entry.starts_with("*.")) entry.erase(0, 1);
    while (entry.starts_with('.')) entry.erase(0, 1);
    if (entry.ends_with('.')) entry.pop_back();
    if (entry.empty()) continue;
    if (h == entry || (h.size() > entry.size() && h.ends_with(entry) && h[h.size() - entry.size() - 1] == '.'))
      return true;
    // One address in two spellings ("::1" and "0:0::1").
    if (hostAddress && AddressOf(entry) == hostAddress) return true;
  }
  return false;
}

std::string ProxyFor(const url::URL& u) {
  if (IsLoopback(u.Hostname())) return {};
  auto first = [](const char* a, const char* b) {
    std::string v = base::platform::GetEnvOrEmpty(a);
    return v.empty() ? base::platform::GetEnvOrEmpty(b) : v;
  };
  const std::string port = u.Port().empty() ? (u.Scheme == "https" ? "443" : "80") : u.Port();
  if (NoProxyMatches(u.Hostname(), first("NO_PROXY", "no_proxy"), port)) return {};
  if (u.Scheme == "https") return first("HTTPS_PROXY", "https_proxy");
  std::string proxy = first("HTTP_PROXY", "http_proxy");
  // Under CGI, HTTP_PROXY may come from a request header ("Proxy:"), so it is not trusted.
  if (!base::platform::GetEnvOrEmpty("REQUEST_METHOD").empty()) return {};
  return proxy;
}

std::string ShownProxy(std::string_view proxy) {
  size_t from = proxy.find("://");
  from = from == std::string_view::npos ? 0 : from + 3;
  size_t at = proxy.rfind('@');
  if (at == std::string_view::npos || at < from) return std::string(proxy);
  return std::string(proxy.substr(0, from)) + std::string(proxy.substr(at + 1));
}

Result<Proxy> ParseProxy(std::string_view proxy) {
  const std::string full =
      proxy.find("://") == std::string_view::npos ? "http://" + std::string(proxy) : std::string(proxy);
  auto invalid = [&] { return Fail(Format("invalid proxy %q", ShownProxy(proxy))); };
  auto p = url::Parse(full);
  if (!p || p->Hostname().empty()) return invalid();
  if (p->Scheme != "http")
    return Fail(Format("unsupported proxy scheme %q: only http proxies are supported", p->Scheme));
  if (!p->Port().empty() && !PortInRange(p->Port())) return invalid();
  return Proxy{p->Hostname(), p->Port().empty() ? std::string("1080") : p->Port(), p->User};
}

}  // namespace base::http::rules
