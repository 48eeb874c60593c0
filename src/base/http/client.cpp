#include "base/http/client.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/format.h"
#include "base/http/redirect_policy.h"
#include "base/http/rules.h"
#include "base/platform/env.h"
#include "base/strings.h"
#include "base/url.h"

namespace base::http {

uint64_t Body::Size() const {
  if (auto* s = std::get_if<std::string>(&v_)) return s->size();
  if (auto* st = std::get_if<BodyStream>(&v_)) return st->size;
  return 0;
}

BodyReader Body::Open() const {
  if (auto* st = std::get_if<BodyStream>(&v_)) return st->open();
  std::string_view bytes = Present() ? std::string_view(Bytes()) : std::string_view();
  return [bytes, pos = size_t{0}](char* buf, size_t cap) mutable -> Result<size_t> {
    size_t n = std::min(cap, bytes.size() - pos);
    std::memcpy(buf, bytes.data() + pos, n);
    pos += n;
    return n;
  };
}

namespace {}  // namespace

Client& ProcessClient() {
  static std::unique_ptr<Client> client = NewClient();
  return *client;
}

namespace rules {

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
      unsigned d = c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : 99;
      if (d >= base || v > 0xffffffffu) return std::nullopt;
      v = v * base + d;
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
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return std::nullopt;
      v = static_cast<uint16_t>(v * 16 + d);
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

namespace {

// The address an IP literal names (4 or 16 bytes); nothing for a name.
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

// Port digits without their leading zeros ("0080" and "80" are one port); empty stays empty.
std::string_view PortValue(std::string_view port) {
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  return port;
}

}  // namespace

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
    std::string v = base::GetEnvOrEmpty(a);
    return v.empty() ? base::GetEnvOrEmpty(b) : v;
  };
  const std::string port = u.Port().empty() ? (u.Scheme == "https" ? "443" : "80") : u.Port();
  if (NoProxyMatches(u.Hostname(), first("NO_PROXY", "no_proxy"), port)) return {};
  if (u.Scheme == "https") return first("HTTPS_PROXY", "https_proxy");
  std::string proxy = first("HTTP_PROXY", "http_proxy");
  // Under CGI, HTTP_PROXY may come from a request header ("Proxy:"), so it is not trusted.
  if (!base::GetEnvOrEmpty("REQUEST_METHOD").empty()) return {};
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

Result<url::URL> CheckTarget(std::string_view raw) {
  auto u = url::Parse(raw);
  if (!u) return std::unexpected(u.error());
  if (u->Scheme != "http" && u->Scheme != "https") return Fail(Format("unsupported protocol scheme %q", u->Scheme));
  if (u->Host.empty()) return Fail("no Host in request URL");
  // Written as digits of any length: a port past 65535 would wrap to another one.
  if (!u->Port().empty() && !PortInRange(u->Port())) return Fail(Format("invalid port %q", u->Port()));
  return u;
}

std::string WireURL(const url::URL& u) {
  url::URL w = u;
  w.Fragment.clear();
  w.RawFragment.clear();
  std::string query;
  for (unsigned char c : u.RawQuery) {
    if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' ||
        c == '|' || c == '}') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      query += '%';
      query += kHex[c >> 4];
      query += kHex[c & 15];
    } else {
      query.push_back(static_cast<char>(c));
    }
  }
  w.RawQuery = query;
  return w.String();
}

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

namespace {

// RFC 3986 section 5.2.4: "." and ".." segments of a merged path taken out.
std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      size_t next = in.find('/', 1);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

}  // namespace

Result<std::string> ResolveLocation(const url::URL& from, std::string_view location) {
  auto ref = url::Parse(location);
  if (!ref) return std::unexpected(ref.error());
  std::string absolute;
  if (!ref->Scheme.empty()) {
    absolute = std::string(location);
  } else if (location.starts_with("//")) {
    absolute = from.Scheme + ":" + std::string(location);
  } else {
    std::string refPath = ref->EscapedPath();
    bool refQuery = !ref->RawQuery.empty() || ref->ForceQuery;
    std::string path, query = refQuery ? ref->RawQuery : std::string();
    if (refPath.empty()) {
      path = from.EscapedPath();
      if (!refQuery) query = from.RawQuery, refQuery = !query.empty() || from.ForceQuery;
    } else if (refPath.starts_with('/')) {
      path = RemoveDotSegments(refPath);
    } else {
      std::string basePath = from.EscapedPath();
      size_t slash = basePath.rfind('/');
      path =
          RemoveDotSegments((slash == std::string::npos ? std::string("/") : basePath.substr(0, slash + 1)) + refPath);
    }
    absolute = from.Scheme + "://" + from.Host + path + (refQuery ? "?" + query : "");
  }
  auto out = url::Parse(absolute);
  if (!out) return std::unexpected(out.error());
  return out->String();
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline, std::chrono::steady_clock::time_point now) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 0x7fffffff));
}

Limit ExchangeLimit(const Request& request, const Options& options, std::chrono::steady_clock::time_point now) {
  Limit limit{now + options.timeout, options.timeout};
  if (request.deadline && *request.deadline < limit.at) {
    limit.at = *request.deadline;
    limit.length = std::max(std::chrono::milliseconds(1), std::chrono::milliseconds(MillisecondsUntil(limit.at, now)));
  }
  return limit;
}

std::string LimitText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return Format("%d s", static_cast<long long>(limit.count() / 1000));
  return Format("%d ms", static_cast<long long>(limit.count()));
}

void AddHeaderLine(std::vector<Header>& fields, std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  auto trim = [](std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
  };
  if (line.empty()) return;
  if (line.front() == ' ' || line.front() == '\t') {
    if (fields.empty()) return;
    std::string_view more = trim(line);
    std::string& value = fields.back().value;
    if (!more.empty()) value += value.empty() ? std::string(more) : " " + std::string(more);
    return;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  fields.push_back({std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
}

std::string OwnNetworkRefusal(std::string_view host, std::string_view address) {
  std::string where = address.empty() || address == host ? std::string(host) : Format("%s (%s)", host, address);
  return "refused a redirect to " + where +
         ": a loopback, link-local or unspecified address, where the first request did not go";
}

Result<Response> RunExchange(const Request& request, const Options& options, const std::function<Result<>()>& ready,
                             const SendHop& send) {
  auto fail = [&](const std::string& url, const std::string& why) {
    return Fail(request.method + " " + Quote(url) + ": " + why);
  };
  auto target = CheckTarget(request.url);
  if (!target) return fail(request.url, target.error().text);
  if (ready) {
    if (auto set = ready(); !set) return fail(request.url, set.error().text);
  }

  const Limit limit = ExchangeLimit(request, options, std::chrono::steady_clock::now());
  // When the request's own deadline is the earlier end, a time-out of the exchange is that
  // deadline's (the transport has no other), and so is any failure once it has come: the caller's
  // limit ended the exchange, which the caller tells by the kind alone.
  const bool deadlineBinds = request.deadline && *request.deadline == limit.at;
  auto failed = [&](const std::string& wire, const Error& e) -> std::unexpected<Error> {
    std::string text = request.method + " " + Quote(wire) + ": " + e.text;
    if (deadlineBinds && (e.Is(kTimedOut) || MillisecondsUntil(limit.at, std::chrono::steady_clock::now()) == 0))
      return std::unexpected(Error(std::move(text), kDeadlinePassed));
    // The kind (not sent, lost before the status line, TLS, timed out) survives the rewording.
    if (e.kind) return std::unexpected(Error(std::move(text), *e.kind));
    return std::unexpected(Error(std::move(text)));
  };
  const url::URL first = *target;
  Hop hop = FirstHop(std::move(*target), request.method, request.body.Present());
  bool mayReachOwnNetwork = true;  // decided by the first answer
  for (int redirects = 0;;) {
    std::string wire = WireURL(hop.url);
    if (MillisecondsUntil(limit.at, std::chrono::steady_clock::now()) == 0)
      return failed(wire, Error("time limit of the exchange exceeded", kTimedOut));
    auto answer = send(hop, wire, limit);
    if (!answer) return failed(wire, answer.error());
    if (IsRedirect(answer->status) && !answer->location.empty()) {
      const std::string& location = answer->location;
      if (redirects == options.maxRedirects) return fail(location, Format("stopped after %d redirects", redirects));
      ++redirects;
      const bool becomesGet =
          answer->status != 307 && answer->status != 308 && hop.method != "GET" && hop.method != "HEAD";
      if (request.storesRecord && becomesGet) {
        return fail(wire, Format("redirected with %d to %q and not stored: the redirect would turn the %s into a GET",
                                 answer->status, location, hop.method));
      }
      auto next = CheckTarget(location);
      if (!next) return fail(location, next.error().text);
      // A service elsewhere may not send the agent to its own machine or link (a metadata
      // endpoint, a local admin port); loopback stand-ins redirect among themselves.
      if (redirects == 1) mayReachOwnNetwork = answer->ownNetwork;
      if (!mayReachOwnNetwork && NamesOwnNetwork(next->Hostname()))
        return fail(location, OwnNetworkRefusal(next->Hostname(), ""));
      auto followed = FollowRedirect(first, hop, answer->status, std::move(*next));
      if (!followed) return fail(location, followed.error().text);
      hop = std::move(*followed);
      hop.mayReachOwnNetwork = mayReachOwnNetwork;
      continue;
    }
    // Part of an answer is no answer: what arrived may parse as a different one.
    if (answer->cutShort) return failed(wire, *answer->cutShort);
    Response out;
    out.status = answer->status;
    out.body = std::move(answer->body);
    out.headers = std::move(answer->headers);
    return out;
  }
}

}  // namespace rules

}  // namespace base::http
