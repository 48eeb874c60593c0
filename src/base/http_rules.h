// What both HTTP transports (http_posix.cpp on libcurl, http_windows.cpp on WinHTTP) decide the
// same way, so that a request meets the same rules whichever library carries it.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url.h"

namespace base::http::rules {

// Parses a URL the client is asked to fetch: http or https, with a host. Errors: the parse
// error, "unsupported protocol scheme \"x\"", "no Host in request URL".
Result<url::URL> CheckTarget(std::string_view raw);

// The URL as it goes on the request line: the path escaped as a whole; bytes that may not appear
// raw in a request line (blanks, quotes, non-ASCII) escaped in the query; no fragment.
std::string WireURL(const url::URL& u);

// 301, 302, 303, 307 and 308: the statuses whose Location is followed.
bool IsRedirect(long status);

// The absolute URL a redirect's Location names, resolved against the URL that answered.
// Errors: a Location that does not parse.
Result<std::string> ResolveLocation(const url::URL& from, std::string_view location);

// Whether `host` is a loopback name or address: localhost (and its subdomains), 127.x.y.z, ::1.
bool IsLoopback(std::string_view host);

// The proxy URL for a request to `u`, from HTTPS_PROXY/https_proxy for https and
// HTTP_PROXY/http_proxy for http (the latter ignored when REQUEST_METHOD is set, as under CGI);
// empty for a direct connection: a loopback host, or a host that NO_PROXY/no_proxy names.
std::string ProxyFor(const url::URL& u);

// Whether the NO_PROXY list `noProxy` (comma-separated host names or domains, a leading dot
// allowed, "*" for every host) names `host` or a domain above it. Case-insensitive.
bool NoProxyMatches(std::string_view host, std::string_view noProxy);

}  // namespace base::http::rules
