#include "base/http/client.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/platform/env.h"
#include "base/format.h"
#include "base/http/rules.h"
#include "base/http/redirect_policy.h"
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

bool NoProxyMatches(std::string_view host, std::string_view noProxy) {
  std::string h = AsciiLower(host);
  if (h.ends_with('.')) h.pop_back();
  size_t start = 0;
  while (start <= noProxy.size()) {
    size_t end = noProxy.find(',', start);
    if (end == std::string_view::npos) end = noProxy.size();
    std::string entry = AsciiLower(TrimAscii(noProxy.substr(start, end - start), " \t"));
    start = end + 1;
    if (entry == "*") return true;
    while (entry.starts_with('.')) entry.erase(0, 1);
    if (entry.ends_with('.')) entry.pop_back();
    if (entry.empty()) continue;
    if (h == entry || (h.size() > entry.size() && h.ends_with(entry) && h[h.size() - entry.size() - 1] == '.'))
      return true;
  }
  return false;
}

std::string ProxyFor(const url::URL& u) {
  if (IsLoopback(u.Hostname())) return {};
  auto first = [](const char* a, const char* b) {
    std::string v = base::GetEnvOrEmpty(a);
    return v.empty() ? base::GetEnvOrEmpty(b) : v;
  };
  if (NoProxyMatches(u.Hostname(), first("NO_PROXY", "no_proxy"))) return {};
  if (u.Scheme == "https") return first("HTTPS_PROXY", "https_proxy");
  std::string proxy = first("HTTP_PROXY", "http_proxy");
  // Under CGI, HTTP_PROXY may come from a request header ("Proxy:"), so it is not trusted.
  if (!base::GetEnvOrEmpty("REQUEST_METHOD").empty()) return {};
  return proxy;
}

Result<url::URL> CheckTarget(std::string_view raw) {
  auto u = url::Parse(raw);
  if (!u) return std::unexpected(u.error());
  if (u->Scheme != "http" && u->Scheme != "https") return Fail(Format("unsupported protocol scheme %q", u->Scheme));
  if (u->Host.empty()) return Fail("no Host in request URL");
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

  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  const url::URL first = *target;
  Hop hop = FirstHop(std::move(*target), request.method, request.body.Present());
  for (int redirects = 0;;) {
    std::string wire = WireURL(hop.url);
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) return fail(wire, "time limit of the exchange exceeded");
    auto answer = send(hop, wire, deadline);
    if (!answer) {
      // The kind (not sent, lost before the status line, TLS) survives the rewording.
      const Error& e = answer.error();
      if (e.kind) return std::unexpected(Error(request.method + " " + Quote(wire) + ": " + e.text, *e.kind));
      return fail(wire, e.text);
    }
    if (IsRedirect(answer->status) && !answer->location.empty()) {
      const std::string& location = answer->location;
      if (redirects == options.maxRedirects) return fail(location, Format("stopped after %d redirects", redirects));
      ++redirects;
      auto next = CheckTarget(location);
      if (!next) return fail(location, next.error().text);
      auto followed = FollowRedirect(first, hop, answer->status, std::move(*next));
      if (!followed) return fail(location, followed.error().text);
      hop = std::move(*followed);
      continue;
    }
    Response out;
    out.status = answer->status;
    out.body = std::move(answer->body);
    out.bodyComplete = answer->bodyComplete;
    out.headers = std::move(answer->headers);
    return out;
  }
}

}  // namespace rules

}  // namespace base::http
