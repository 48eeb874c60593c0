#include "base/http/exchange.h"

#include <algorithm>

#include "base/format.h"
#include "base/http/addresses.h"
#include "base/http/redirect_policy.h"
#include "base/url.h"

namespace base::http::rules {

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

}  // namespace base::http::rules
