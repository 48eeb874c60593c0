#include "plugin/ovra/discovery.h"

#include <array>

#include "base/format.h"
#include "base/http/exchange.h"
#include "base/url.h"
#include "plugin/ovra/http_request.h"
#include "plugin/ovra/retry.h"
#include "sdk/trace/logger.h"

namespace ovra {
namespace {

void Trace(std::string_view label, const base::Arg& value) {
  sdk::trace::Logger()->Println(std::vector<base::Arg>{base::Arg(label), TraceText(value)});
}

}  // namespace

base::Result<> GetOvralynServerDetails(Context& ctx, const DeploymentSettings& settings, base::http::Client& client) {
  sdk::trace::Logger() = sdk::trace::NewLogger(ctx.ContextTrace);
  sdk::trace::Logger()->Println("GetOvralynServerDetails called");

  // The toolchain stays one segment of its own: a "." or ".." goes out encoded, never as a dot
  // segment that would climb out of /toolchainids/.
  std::string url =
      BrokerURL(settings, ctx.GetEnv()) + "/globalauth/toolchainids/" + base::url::SegmentEscape(ctx.ToolchainID);
  HTTPResult r = SendWithRetries(ctx, Effect::kQuery, "GET", url, ctx.IamToken, base::http::Body{}, client);
  // HTTPRequest replaces the trace printer; the lines below go to the one it made.
  if (r.Err) {
    Trace("GetOvralynServerDetails: ", r.Err->text);
    base::Error err = *r.Err;
    // A broker URL that cannot be fetched at all is a setting to mend, not an outage: no kind.
    err.kind = base::http::rules::CheckTarget(url) ? &kBrokerUnanswered : nullptr;
    return std::unexpected(std::move(err));
  }
  if (r.StatusCode == 403) {
    Trace("GetOvralynServerDetails: Failed with status 403: ", r.Body);
    return base::Fail("You do not have access to the toolchain");
  }
  if (r.StatusCode == 401) {
    Trace("GetOvralynServerDetails: Failed with 401: ", r.Body);
    return base::Fail("Authentication failed, try zp login");
  }
  if (r.StatusCode != 200) {
    Trace("GetOvralynServerDetails: Non 200 response, body: ", r.Body);
    std::string text = base::Format("response code: %dbody: %v", r.StatusCode, r.Body);
    if (r.StatusCode >= 500 && r.StatusCode <= 599) return base::Fail(std::move(text), kBrokerUnanswered);
    return base::Fail(std::move(text));
  }

  // Every value is checked before any field is written, so a malformed answer changes nothing.
  constexpr std::array<const char*, 6> kKeys = {"dlms", "gateservice", "lyrabroker", "cfapi", "controlcenter", "envid"};
  auto urls = r.Body.find("service_urls");
  if (urls == r.Body.end() || !urls->is_object()) {
    Trace("GetOvralynServerDetails: Malformed answer, body: ", r.Body);
    return base::Fail("malformed discovery answer: no \"service_urls\" object");
  }
  std::array<std::string, 6> values;
  for (size_t i = 0; i < kKeys.size(); ++i) {
    auto it = urls->find(kKeys[i]);
    if (it == urls->end() || !it->is_string()) {
      Trace("GetOvralynServerDetails: Malformed answer, body: ", r.Body);
      return base::Fail(base::Format("malformed discovery answer: \"service_urls\" has no text \"%s\"", kKeys[i]));
    }
    values[i] = it->get<std::string>();
  }
  ctx.DlmsURL = std::move(values[0]);
  ctx.GateserviceURL = std::move(values[1]);
  ctx.LyrabrokerURL = std::move(values[2]);
  ctx.CfAPIURL = std::move(values[3]);
  ctx.ControlCenterURL = std::move(values[4]);
  ctx.EnvID = std::move(values[5]);
  return {};
}

}  // namespace ovra
