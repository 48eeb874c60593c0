/*
 * Sends one request and turns the outcome into a response or an Error. Do builds the request,
 * fills in missing headers, sends it, sorts the answer by status and only then hands the body to
 * the target. JSON targets go through DecodeJSON, which can also be called alone.
 */
#include "sdk/rest/client.h"

#include "base/format.h"
#include "base/json_read.h"

namespace sdk::rest {
namespace {

// `canonical` must already be in canonical form; only the request's own names are converted for
// the comparison.
bool HasHeader(const base::http::Request& r, std::string_view canonical) {
  for (const auto& h : r.headers) {
    if (CanonicalHeaderKey(h.name) == canonical) return true;
  }
  return false;
}

bool IsBlank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

std::string ErrorResponse::Error() const {
  return base::Format("Error response from server. Status code: %v; message: %v", StatusCode, Message);
}

Error ErrEmptyResponseBody() { return Error(base::Error(kErrEmptyResponseBody, kEmptyResponseBodyKind)); }

Result<base::json::Value> DecodeJSON(std::string_view body) {
  // Checked before parsing so that an empty or all-blank body gets its own error kind instead of a
  // syntax error at some byte.
  if (IsBlank(body)) return std::unexpected(ErrEmptyResponseBody());
  // The first value only: what follows it in the answer is not read.
  auto parsed = base::json::ParseBounded(body, base::json::kMaxNesting, false);
  if (parsed) return std::move(*parsed);
  if (parsed.error().tooDeep) {
    return std::unexpected(Error(
        base::Error(base::Format("invalid JSON in the response body: arrays and objects nested deeper than %d levels",
                                 base::json::kMaxNesting))));
  }
  // The library's own message quotes the bytes it read last, which may be part of a token.
  return std::unexpected(
      Error(base::Error(base::Format("invalid JSON in the response body at byte %d", parsed.error().byte))));
}

Result<base::http::Response> Client::Do(Request& request, const Target& target) const {
  auto built = request.Build();
  if (!built) return std::unexpected(Error(built.error()));
  base::http::Request& req = *built;

  for (const auto& [name, values] : DefaultHeader) {
    std::string canonical = CanonicalHeaderKey(name);
    // Tested once per name, before its values are added; a test inside the inner loop would find
    // the first value and drop the rest.
    if (HasHeader(req, canonical)) continue;
    for (const auto& v : values) req.headers.push_back({canonical, v});
  }
  // Comes after the default headers, so a value from the request or from DefaultHeader takes
  // precedence.
  if (!HasHeader(req, "Accept")) req.headers.push_back({"Accept", "application/json"});
  if (!HasHeader(req, "Content-Type")) req.headers.push_back({"Content-Type", "application/json"});

  base::http::Client& transport = HTTPClient ? *HTTPClient : base::http::ProcessClient();
  auto sent = transport.Do(req);
  if (!sent) return std::unexpected(Error::Transport(sent.error()));
  base::http::Response& res = *sent;

  if (res.status < 200 || res.status > 299) {
    if (!res.bodyComplete) {
      return std::unexpected(Error(base::Error("Error reading response: unexpected EOF"), std::move(res)));
    }
    // The body is copied because the whole response is moved into the same error on the next line.
    ErrorResponse er{res.status, res.body};
    return std::unexpected(Error(std::move(er), std::move(res)));
  }
  // Returns ahead of the completeness check, as no part of the body is used.
  if (std::holds_alternative<std::monostate>(target.kind_)) return std::move(res);
  if (!res.bodyComplete) return std::unexpected(Error(base::Error("unexpected EOF")));
  // Handled before DecodeJSON, so a sink also receives an empty body, which a JSON target would
  // reject.
  if (const auto* sink = std::get_if<Target::Bytes>(&target.kind_)) {
    if (auto r = sink->f(res.body); !r) return std::unexpected(Error(r.error()));
    return std::move(res);
  }
  auto value = DecodeJSON(res.body);
  if (!value) return std::unexpected(value.error());
  if (auto* const* into = std::get_if<base::json::Value*>(&target.kind_)) {
    **into = std::move(*value);
  } else if (const auto* decoder = std::get_if<Target::Decoder>(&target.kind_)) {
    if (auto r = decoder->f(*value); !r) return std::unexpected(Error(r.error()));
  }
  return std::move(res);
}

}  // namespace sdk::rest
