#include "plugin/ovra/discovery.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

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

// The kind tells "the broker could not be asked" (asking again may help) from every answer that
// settles the matter. The time-out is the client's own limit running out on a broker that never
// answers (it is held until the test ends): an event, whatever the machine's speed.
TEST(Discovery, KindTellsWhenTheBrokerCouldNotBeAsked) {
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  int status = 0;
  support::TestHttpServer server;
  server.Handle("GET", "/silent/.*", [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return released; });
    res.SetContent("{}", "application/json");
  });
  server.Handle("GET", "/status/.*", [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.status = status;
    res.SetContent(R"({"error":"e"})", "application/json");
  });
  server.Start();
  // Lets the silent handler go before the server stops, however the test ends.
  struct Release {
    std::mutex& mu;
    std::condition_variable& cv;
    bool& released;
    ~Release() {
      {
        std::lock_guard lock(mu);
        released = true;
      }
      cv.notify_all();
    }
  } release{mu, cv, released};
  support::ScriptedServer cut({"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{}"});
  const std::string closed = support::ClosedPortURL();

  struct Case {
    std::string name;
    std::string broker;
    int status;             // the answer's status, for the /status broker
    std::string wantStart;  // the beginning of the error text
    bool wantUnanswered;
  } cases[] = {
      {"not reached", closed, 0, "GET \"" + closed + "/globalauth/toolchainids/tc\": ", true},
      {"timed out", server.URL("/silent"), 0,
       "GET \"" + server.URL("/silent/globalauth/toolchainids/tc") + "\": timed out", true},
      {"cut short", cut.URL(), 0,
       "GET \"" + cut.URL("/globalauth/toolchainids/tc") + "\": answer cut short: 2 of 1000 bytes", true},
      {"500", server.URL("/status"), 500, "response code: 500body: map[error:e]", true},
      {"503", server.URL("/status"), 503, "response code: 503body: map[error:e]", true},
      {"599", server.URL("/status"), 599, "response code: 599body: map[error:e]", true},
      {"401", server.URL("/status"), 401, "Authentication failed, try zp login", false},
      {"403", server.URL("/status"), 403, "You do not have access to the toolchain", false},
      {"404", server.URL("/status"), 404, "response code: 404body: map[error:e]", false},
      {"429", server.URL("/status"), 429, "response code: 429body: map[error:e]", false},
      {"malformed 200", server.URL("/status"), 200, "malformed discovery answer: ", false},
      {"broker URL of another scheme", "ftp://broker.example", 0, "GET \"ftp://broker.example/", false},
      {"broker URL without a host", "https://", 0, "GET \"https:///globalauth", false},
  };
  // Only the broker that never answers meets the short limit; every other case has the usual
  // 60 s, so a slow machine cannot turn an answer into a time-out.
  base::http::Options shortLimit;
  shortLimit.timeout = std::chrono::milliseconds(200);
  auto impatient = base::http::NewClient(shortLimit);
  auto client = base::http::NewClient();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    status = c.status;
    Context ctx;
    ctx.ToolchainID = "tc";
    DeploymentSettings settings;
    settings.BrokerURLDev = settings.BrokerURLStaging = settings.BrokerURLProd = c.broker;
    auto r = GetOvralynServerDetails(ctx, settings, c.name == "timed out" ? *impatient : *client);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text.starts_with(c.wantStart)) << r.error().text;
    EXPECT_EQ(r.error().Is(kBrokerUnanswered), c.wantUnanswered) << r.error().text;
  }
}

}  // namespace
}  // namespace ovra
