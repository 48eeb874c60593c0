#include "plugin/ovra/discovery.h"

#include <gtest/gtest.h>

#include "support/http_test_server.h"

namespace ovra {
namespace {

// Discovery fills all six fields on a well-formed answer and leaves the context as it was on
// every failure, however far the answer got.
TEST(Discovery, FillsOnSuccessAndChangesNothingOnFailure) {
  struct Case {
    int status;
    std::string body;
    std::string wantErr;  // "" for success
  } cases[] = {
      {200,
       R"({"service_urls":{"dlms":"D","gateservice":"G","lyrabroker":"L","cfapi":"C","controlcenter":"","envid":"E","x":1}})",
       ""},
      {200,
       R"({"service_urls":{"dlms":"D","gateservice":"G","lyrabroker":"L","cfapi":"C","controlcenter":"CC","envid":null}})",
       "malformed discovery answer: \"service_urls\" has no text \"envid\""},
      {200, R"({"service_urls":{}})", "malformed discovery answer: \"service_urls\" has no text \"dlms\""},
      {200, "", "malformed discovery answer: no \"service_urls\" object"},
      {401, "{}", "Authentication failed, try zp login"},
      {403, "{}", "You do not have access to the toolchain"},
      // The error text shows the whole answer, nested values included.
      {500, R"({"a":[1,"b"]})", "response code: 500body: map[a:[1 b]]"},
      {404, R"({"error":[1,"b"],"detail":{"x":[true,null,1e6]}})",
       "response code: 404body: map[detail:map[x:[true <nil> 1e+06]] error:[1 b]]"},
  };
  support::TestHttpServer server;
  const Case* current = nullptr;
  std::string target;
  server.Handle("GET", ".*", [&](const support::TestHttpRequest& req, support::TestHttpResponse& res) {
    target = req.target;
    res.status = current->status;
    res.SetContent(current->body, "application/json");
  });
  server.Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    current = &c;

    Context ctx;
    ctx.SetEnv("staging");
    ctx.ToolchainID = "a/b c";
    ctx.IamToken = "Bearer t";
    ctx.DlmsURL = ctx.GateserviceURL = ctx.LyrabrokerURL = ctx.CfAPIURL = ctx.ControlCenterURL = ctx.EnvID = "old";
    DeploymentSettings settings;
    settings.BrokerURLDev = settings.BrokerURLProd = "http://127.0.0.1:1";
    settings.BrokerURLStaging = server.URL("/broker");
    auto r = GetOvralynServerDetails(ctx, settings);
    // The toolchain is one path segment, whatever it holds.
    EXPECT_EQ(target, "/broker/globalauth/toolchainids/a%2Fb%20c");
    if (c.wantErr.empty()) {
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(ctx.DlmsURL + ctx.GateserviceURL + ctx.LyrabrokerURL + ctx.CfAPIURL + "|" + ctx.ControlCenterURL + "|" +
                    ctx.EnvID,
                "DGLC||E");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, c.wantErr);
      for (const std::string* f :
           {&ctx.DlmsURL, &ctx.GateserviceURL, &ctx.LyrabrokerURL, &ctx.CfAPIURL, &ctx.ControlCenterURL, &ctx.EnvID})
        EXPECT_EQ(*f, "old");
    }
  }
}

}  // namespace
}  // namespace ovra
