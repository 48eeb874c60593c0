// A REST client with the user's login: it sends the host's stored IAM token, refreshes it when it
// has expired or is about to (once per request), refreshes and sends again after a 401 when the
// request is safe to send twice, and traces each exchange through the host's trace setting with
// the Authorization value hidden. One time limit governs the request and the refresh alike.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/http/client.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/rest/client.h"
#include "sdk/rest/request.h"
#include "sdk/trace/logger.h"

namespace sdk::rest {

struct SessionOptions {
  // The time limit of one exchange (connecting, sending, the answer), of the request and of a
  // token refresh alike, in seconds. 0: the host's setting (PluginContext::HTTPTimeout, seconds)
  // when it is above 0, else 60 s.
  std::chrono::seconds Timeout{0};
  // A token that expires within this margin is refreshed before the request is sent.
  std::chrono::seconds ExpiryMargin{60};
  // The clock the expiry is judged by; null: the system clock. Tests give one they control.
  std::function<std::chrono::system_clock::time_point()> Now;
  // Where the exchanges are traced; null: NewLogger(context.Trace()), the host's setting.
  std::shared_ptr<trace::Printer> Trace;
  // The transport for the requests and the refresh; null: a client of its own with Timeout
  // (base::http::NewClient). A caller's transport applies its own time limit.
  base::http::Client* HTTPClient = nullptr;
  // Headers added to every request that does not already carry a header of that name.
  HeaderMap DefaultHeader;
};

// Whether a request with `method` may be sent a second time without doing its work twice: GET,
// HEAD, OPTIONS, PUT and DELETE (exact, upper case). A POST or PATCH is never sent again.
bool SafeToSendAgain(std::string_view method);

class SessionClient {
 public:
  // `context` must outlive the client. Thread-compatible: one client per thread, or calls
  // serialised by the caller.
  explicit SessionClient(plugin::PluginContext& context, SessionOptions options = {});
  ~SessionClient();
  SessionClient(const SessionClient&) = delete;
  SessionClient& operator=(const SessionClient&) = delete;

  // Sends `request` as rest::Client::Do does, with "Authorization" set to the stored IAM token
  // (the request's own Authorization header is replaced):
  //  1. when the stored token's expiry (IAMTokenInfo::IsExpired with ExpiryMargin, by Now) has
  //     come, the token is refreshed first (PluginContext::RefreshIAMToken over this client's
  //     transport); a failed refresh is the error, nothing sent;
  //  2. a 401 answer to a request that is SafeToSendAgain, when no refresh happened in step 1,
  //     refreshes the token and sends the request once more with the new one; the second answer
  //     is the result. A failed refresh is the error (its kind as RefreshIAMToken gives it).
  // Not logged in (no stored IAM token): the error "You are not logged in.", nothing sent.
  // Trace entries, when the host's trace is on:
  //   REQUEST: <METHOD> <URL>
  //   <header>: <value>          one line each; Authorization: [PRIVATE DATA HIDDEN]
  //   RESPONSE: <status>         or  ERROR: <transport error text>
  //   TOKEN REFRESH: <"done" or the error text>   (the refresh's own exchange is not traced:
  //                                                 it carries the tokens)
  // Bodies are not traced.
  Result<base::http::Response> Do(Request& request, const Target& target = Target::None());

  // The time limit in use.
  std::chrono::seconds Timeout() const { return timeout_; }

 private:
  class TracingTransport;
  base::Result<> Refresh();
  plugin::PluginContext& context_;
  SessionOptions options_;
  std::chrono::seconds timeout_;
  std::unique_ptr<base::http::Client> own_;
  base::http::Client* transport_ = nullptr;
  std::shared_ptr<trace::Printer> trace_;
};

}  // namespace sdk::rest
