// Where a request may go once the server redirects it, and what it may take along.
//
// Every HTTP transport follows redirects through `FollowRedirect`, so credentials and bodies obey
// the same rules whichever network library carries them:
//  - a redirect from https to http is refused: the rest of the exchange would travel in clear text;
//  - the Authorization header goes only to the first request's origin or a subdomain of its host
//    (same scheme, same port); once a hop leaves that, it stays dropped for the rest of the chain;
//  - 301, 302 and 303 turn any method but GET and HEAD into a GET without body; 307 and 308 keep
//    the method and the body, and are refused when they would send a body to another origin
//    (scheme, host, port) than the first request's, so that a form or upload is never re-posted
//    to a server the caller did not name.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/url.h"

namespace base::http {

// The scheme, host and port a request goes to. The host is lower-cased without brackets or a
// trailing dot; the port is explicit or the scheme's default (80, 443).
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
  // "scheme://host:port", for messages.
  std::string String() const;
};

Origin OriginOf(const url::URL& u);

// Whether `host` is `base` or a subdomain of it ("a.example.com" of "example.com"); names are
// compared case-insensitively, a trailing dot ignored; IP literals only match themselves.
bool SameHostOrSubdomain(std::string_view host, std::string_view base);

// One request of a redirect chain.
struct Hop {
  url::URL url;
  std::string method;
  bool withBody = false;          // the request body goes with this hop
  bool sendAuthorization = true;  // an Authorization header goes with this hop
  // False on the redirects of an exchange whose first request went to no address of the agent's
  // own network: the transport must not connect this hop to such an address
  // (rules::IsOwnNetworkAddress, checked on the addresses a name resolves to) and fails it instead.
  bool mayReachOwnNetwork = true;
};

// The first hop of an exchange.
Hop FirstHop(url::URL url, std::string method, bool withBody);

// The hop after `current` when it answered `status` (301, 302, 303, 307 or 308) with a Location
// that resolved to `next`; `first` is the chain's first URL. An error is the refusal's reason,
// for the transport to report as the exchange's failure; nothing is sent to `next` then.
Result<Hop> FollowRedirect(const url::URL& first, const Hop& current, int status, url::URL next);

}  // namespace base::http
