// Which proxy a request goes through, as both HTTP transports choose it: the proxy URLs of the
// environment, the NO_PROXY list, and a proxy URL as an error text may show it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url.h"

namespace base::http::rules {

// A proxy URL as both transports use it: plain http, the port 1080 when none is given.
struct Proxy {
  std::string host, port;
  std::optional<url::UserInfo> user;
};

// Parses the proxy URL `proxy` ("http://" taken when it has no scheme). Errors: `invalid proxy
// "URL"` for one that does not parse, has no host or a port above 65535, the URL shown without
// its user information (ShownProxy); `unsupported proxy scheme "x": only http proxies are
// supported`.
Result<Proxy> ParseProxy(std::string_view proxy);

// `proxy` as an error text may show it: everything up to its last "@" after the scheme taken
// out, so that a password never appears however the rest is written.
std::string ShownProxy(std::string_view proxy);

// The proxy URL for a request to `u`, from HTTPS_PROXY/https_proxy for https and
// HTTP_PROXY/http_proxy for http (the latter ignored when REQUEST_METHOD is set, as under CGI);
// empty for a direct connection: a loopback host, or a host that NO_PROXY/no_proxy names.
std::string ProxyFor(const url::URL& u);

// Whether the NO_PROXY list `noProxy` names `host` (a URL's host name, without brackets) on
// `port`. Entries are comma-separated and case-insensitive: a host name or a domain, which also
// names every host below it ("example.com", ".example.com" and "*.example.com" alike); any of
// these with ":PORT" (an IPv6 address in brackets: "[fd00::1]:8443"), for that port only; an IP
// address, or a block of them ("10.0.0.0/8", "fd00::/8"), for a host that is an IP literal (names
// are not looked up); and "*" alone for every host. An entry with a port never names a host
// when `port` is empty.
bool NoProxyMatches(std::string_view host, std::string_view noProxy, std::string_view port = {});

}  // namespace base::http::rules
