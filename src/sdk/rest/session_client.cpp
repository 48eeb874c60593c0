#include "sdk/rest/session_client.h"

#include <utility>

#include "base/strings.h"
#include "sdk/configuration/core_config/token_info.h"

namespace sdk::rest {
namespace {

constexpr std::chrono::seconds kDefaultTimeout{60};
constexpr std::string_view kHidden = "[PRIVATE DATA HIDDEN]";

bool IsAuthorization(std::string_view name) { return base::AsciiEqualFold(name, "Authorization"); }

void SetAuthorization(base::http::Request& request, const std::string& token) {
  std::erase_if(request.headers, [](const base::http::Header& h) { return IsAuthorization(h.name); });
  request.headers.push_back({"Authorization", token});
}

}  // namespace

bool SafeToSendAgain(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "PUT" || method == "DELETE";
}

// The transport under rest::Client: traces each exchange, and answers a 401 to a request safe to
// send again by refreshing the token (once per SessionClient::Do) and sending it again.
class SessionClient::TracingTransport final : public base::http::Client {
 public:
  explicit TracingTransport(SessionClient& owner) : owner_(owner) {}
  bool mayRefresh = false;

  base::Result<base::http::Response> Do(const base::http::Request& request) override {
    auto answer = Send(request);
    if (!answer || answer->status != 401 || !mayRefresh || !SafeToSendAgain(request.method)) return answer;
    mayRefresh = false;
    if (auto refreshed = owner_.Refresh(); !refreshed) return std::unexpected(refreshed.error());
    base::http::Request again = request;
    SetAuthorization(again, owner_.context_.IAMToken());
    return Send(again);
  }

 private:
  base::Result<base::http::Response> Send(const base::http::Request& request) {
    trace::Printer& trace = *owner_.trace_;
    if (trace.Enabled()) {
      std::string entry = "REQUEST: " + request.method + " " + request.url + "\n";
      for (const base::http::Header& h : request.headers) {
        entry += h.name + ": " + (IsAuthorization(h.name) ? std::string(kHidden) : h.value) + "\n";
      }
      trace.BeginEntry();
      trace.WritePiece(entry);
      trace.EndEntry();
    }
    auto answer = owner_.transport_->Do(request);
    if (trace.Enabled()) {
      trace.Println(answer ? "RESPONSE: " + std::to_string(answer->status) : "ERROR: " + answer.error().text);
    }
    return answer;
  }

  SessionClient& owner_;
};

SessionClient::SessionClient(plugin::PluginContext& context, SessionOptions options)
    : context_(context), options_(std::move(options)) {
  timeout_ = options_.Timeout;
  if (timeout_.count() <= 0) {
    const int32_t host = context_.HTTPTimeout();
    timeout_ = host > 0 ? std::chrono::seconds(host) : kDefaultTimeout;
  }
  if (options_.HTTPClient != nullptr) {
    transport_ = options_.HTTPClient;
  } else {
    base::http::Options transportOptions;
    transportOptions.timeout = timeout_;
    own_ = base::http::NewClient(transportOptions);
    transport_ = own_.get();
  }
  trace_ = options_.Trace ? options_.Trace : trace::NewLogger(context_.Trace());
}

SessionClient::~SessionClient() = default;

base::Result<> SessionClient::Refresh() {
  auto refreshed = context_.RefreshIAMToken(*transport_);
  if (trace_->Enabled())
    trace_->Println("TOKEN REFRESH: " + (refreshed ? std::string("done") : refreshed.error().text));
  if (!refreshed) return std::unexpected(refreshed.error());
  return {};
}

Result<base::http::Response> SessionClient::Do(Request& request, const Target& target) {
  if (context_.IAMToken().empty()) return std::unexpected(Error(base::Error("You are not logged in.")));
  bool refreshed = false;
  const auto now = options_.Now ? options_.Now() : std::chrono::system_clock::now();
  if (configuration::core_config::NewIAMTokenInfo(context_.IAMToken()).IsExpired(now, options_.ExpiryMargin)) {
    if (auto r = Refresh(); !r) return std::unexpected(Error(r.error()));
    refreshed = true;
  }
  request.Set("Authorization", context_.IAMToken());
  TracingTransport transport(*this);
  transport.mayRefresh = !refreshed;
  rest::Client client{&transport, options_.DefaultHeader};
  return client.Do(request, target);
}

}  // namespace sdk::rest
