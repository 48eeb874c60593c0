/*
 * Works out the next request of a redirect chain from URLs alone, sending nothing. The redirecting
 * URL, the target and the chain's first URL are reduced to normalized origins, whose comparison
 * decides on refusal and on what the next Hop carries. No state is kept here: a dropped header or
 * body stays dropped because the caller passes each returned Hop back in as `current`.
 */
#include "base/http/redirect_policy.h"

#include <algorithm>
#include <cctype>

#include "base/format.h"
#include "base/strings.h"

namespace base::http {
std::string Origin::String() const {
  return scheme + "://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
}

Origin OriginOf(const url::URL& u) {
  Origin o;
  o.scheme = AsciiLower(u.Scheme);
  o.host = AsciiLower(u.Hostname());
  if (o.host.ends_with('.')) o.host.pop_back();
  o.port = u.Port();
  // An explicit port wins; a scheme other than http or https without one keeps an empty port.
  if (o.port.empty()) o.port = o.scheme == "https" ? "443" : o.scheme == "http" ? "80" : "";
  // "0443" and "443" name the same port.
  while (o.port.size() > 1 && o.port.front() == '0') o.port.erase(0, 1);
  return o;
}

bool SameHostOrSubdomain(std::string_view host, std::string_view base) {
  std::string h = AsciiLower(host), b = AsciiLower(base);
  if (h.ends_with('.')) h.pop_back();
  if (b.ends_with('.')) b.pop_back();
  if (h == b) return true;
  // Every string ends with an empty one, so without this check "a.." would pass as a subdomain of
  // an empty base.
  if (b.empty()) return false;
  // An IP literal has no subdomains ("1.127.0.0.1" is not under 127.0.0.1).
  bool baseIsIP = b.find(':') != std::string::npos || std::all_of(b.begin(), b.end(), [](char c) {
                    return c == '.' || std::isdigit(static_cast<unsigned char>(c));
                  });
  if (baseIsIP) return false;
  // The character before the suffix must be a dot: in "badexample.com" against "example.com" it is
  // index 14 - 11 - 1 = 2, a 'd', so the answer is false.
  return h.size() > b.size() && h.ends_with(b) && h[h.size() - b.size() - 1] == '.';
}

Hop FirstHop(url::URL url, std::string method, bool withBody) {
  return Hop{std::move(url), std::move(method), withBody, true};
}

Result<Hop> FollowRedirect(const url::URL& first, const Hop& current, int status, url::URL next) {
  const Origin from = OriginOf(current.url), to = OriginOf(next), start = OriginOf(first);
  if (from.scheme == "https" && to.scheme != "https") {
    return Fail(Format("refused a redirect from https to %s: the exchange would continue unencrypted", to.scheme));
  }
  Hop hop{std::move(next), current.method, current.withBody, current.sendAuthorization};
  if (status == 307 || status == 308) {
    if (hop.withBody && to != start) {
      return Fail(Format("refused a %d redirect to another origin (%s): it would send the request body there", status,
                         to.String()));
    }
  } else {
    if (hop.method != "GET" && hop.method != "HEAD") hop.method = "GET";
    hop.withBody = false;
  }
  // Measured against the first origin, not the redirecting one; the `current` term is what makes a
  // drop permanent.
  hop.sendAuthorization = current.sendAuthorization && to.scheme == start.scheme && to.port == start.port &&
                          SameHostOrSubdomain(to.host, start.host);
  return hop;
}

}  // namespace base::http
