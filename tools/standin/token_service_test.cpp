// The stand-in's token services refuse what a real token service would refuse, so that a client
// sending the wrong credentials or fields fails against it instead of passing unnoticed.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "base/base64.h"
#include "base/http/client.h"
#include "base/json.h"
#include "sdk/deploy_defaults.h"
#include "support/standin.h"

namespace {

TEST(TokenStandIn, RefusesWrongCredentialsFieldsAndGrants) {
  auto started = support::StandIn::Start({"--iam-apikey", "key-1", "--iam-user", "u", "--iam-password", "p"});
  ASSERT_TRUE(started) << started.error().text;
  const std::string baseURL = (*started)->BaseURL();
  std::unique_ptr<base::http::Client> http = base::http::NewClient();
  const std::string iamBasic =
      "Basic " + base::base64::Encode(std::string("zp:") + sdk::deploy_defaults::kIamClientSecret);
  const std::string form = "application/x-www-form-urlencoded";
  constexpr const char* kAPIKey = "grant_type=urn%3Acorva%3Aparams%3Aoauth%3Agrant-type%3Aapikey";

  struct Case {
    const char* name;
    std::string path, authorization, body;
    int status;
    std::string code;  // "errorCode" (IAM) or "error" (UAA); empty for a token answer
  };
  const Case kCases[] = {
      {"IAM: configured API key", "/identity/token", iamBasic,
       std::string(kAPIKey) + "&apikey=key-1&response_type=cloud_iam", 200, ""},
      {"IAM: password grant with the configured user", "/identity/token", iamBasic,
       "grant_type=password&username=u&password=p&response_type=cloud_iam", 200, ""},
      {"IAM: another API key", "/identity/token", iamBasic,
       std::string(kAPIKey) + "&apikey=standin-apikey&response_type=cloud_iam", 400, "ZPNIM0602E"},
      {"IAM: wrong client secret", "/identity/token", "Basic " + base::base64::Encode("zp:no"),
       std::string(kAPIKey) + "&apikey=key-1&response_type=cloud_iam", 401, "ZPNIM0101E"},
      {"IAM: no response_type", "/identity/token", iamBasic, std::string(kAPIKey) + "&apikey=key-1", 400, "ZPNIM0109E"},
      {"IAM: UAA asked without the empty uaa_client_secret", "/identity/token", iamBasic,
       std::string(kAPIKey) + "&apikey=key-1&response_type=cloud_iam%2Cuaa&uaa_client_id=cf", 400, "ZPNIM0109E"},
      {"IAM: unknown grant", "/identity/token", iamBasic, "grant_type=client_credentials&response_type=cloud_iam", 400,
       "ZPNIM0109E"},
      {"IAM: refresh token never issued", "/identity/token", iamBasic,
       "grant_type=refresh_token&refresh_token=x&response_type=cloud_iam", 400, "ZPNIM0407E"},
      {"UAA: API key as password", "/uaa/oauth/token", "Basic Y2Y6",
       "grant_type=password&username=apikey&password=key-1&scope=", 200, ""},
      {"UAA: client with a secret", "/uaa/oauth/token", "Basic " + base::base64::Encode("cf:x"),
       "grant_type=password&username=u&password=p&scope=", 401, "invalid_client"},
      {"UAA: no scope field", "/uaa/oauth/token", "Basic Y2Y6", "grant_type=password&username=u&password=p", 400,
       "invalid_request"},
      {"UAA: wrong password", "/uaa/oauth/token", "Basic Y2Y6", "grant_type=password&username=u&password=q&scope=", 400,
       "invalid_grant"},
      {"UAA: unknown grant", "/uaa/oauth/token", "Basic Y2Y6", "grant_type=implicit&scope=", 400,
       "unsupported_grant_type"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto res =
        http->Do({"POST", baseURL + c.path, {{"Authorization", c.authorization}, {"Content-Type", form}}, c.body});
    ASSERT_TRUE(res) << res.error().text;
    EXPECT_EQ(res->status, c.status) << res->body;
    auto doc = base::json::Parse(res->body);
    ASSERT_TRUE(doc.is_object()) << res->body;
    if (c.code.empty()) {
      EXPECT_TRUE(doc.value("access_token", "").size() > 0) << res->body;
    } else {
      EXPECT_EQ(doc.value(c.path == "/identity/token" ? "errorCode" : "error", ""), c.code);
    }
  }
}

// With --iam-never-answer the IAM route takes the request, records it and stays silent; stopping the
// stand-in lets the held request go (the connection closes without an answer) and the stand-in
// still ends cleanly. The UAA route answers as usual meanwhile.
TEST(TokenStandIn, NeverAnsweringIAMRouteHoldsTheRequestUntilStopped) {
  auto started = support::StandIn::Start({"--iam-never-answer"});
  ASSERT_TRUE(started) << started.error().text;
  support::StandIn& standin = **started;
  const std::string baseURL = standin.BaseURL();
  const std::string form = "application/x-www-form-urlencoded";
  const std::string iamBasic =
      "Basic " + base::base64::Encode(std::string("zp:") + sdk::deploy_defaults::kIamClientSecret);

  // A time limit far beyond the test's: only a guard. The answer is awaited on a thread of its own.
  base::http::Options options;
  options.timeout = std::chrono::minutes(5);
  std::unique_ptr<base::http::Client> held = base::http::NewClient(options);
  std::future<base::Result<base::http::Response>> answer = std::async(std::launch::async, [&] {
    return held->Do({"POST",
                     baseURL + "/identity/token",
                     {{"Authorization", iamBasic}, {"Content-Type", form}},
                     "grant_type=password&username=standin-user%40ovralyn.example&password=standin-password&"
                     "response_type=cloud_iam"});
  });
  // Stopped before the answer is awaited, however the test ends: the stop lets the request go.
  struct StopFirst {
    support::StandIn& s;
    ~StopFirst() { s.Stop(); }
  } stopFirst{standin};

  // The event: the request has arrived and is recorded (a guard of 60 s, not a measure).
  std::unique_ptr<base::http::Client> http = base::http::NewClient();
  base::json::Value recorded;
  for (int i = 0; i < 600 && !(recorded.is_array() && recorded.size() == 1); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto r = http->Do({"GET", baseURL + "/_standin/token-requests", {}, {}});
    ASSERT_TRUE(r) << r.error().text;
    recorded = base::json::Parse(r->body);
  }
  ASSERT_TRUE(recorded.is_array() && recorded.size() == 1) << recorded.dump();
  EXPECT_EQ(recorded[0]["kind"], "iam-token");
  EXPECT_EQ(recorded[0]["form"]["grant_type"], base::json::Value({"password"}));

  auto uaa = http->Do({"POST",
                       baseURL + "/uaa/oauth/token",
                       {{"Authorization", "Basic Y2Y6"}, {"Content-Type", form}},
                       "grant_type=password&username=apikey&password=standin-apikey&scope="});
  ASSERT_TRUE(uaa) << uaa.error().text;
  EXPECT_EQ(uaa->status, 200) << uaa->body;

  EXPECT_EQ(standin.Stop(), 0) << standin.Log();
  auto got = answer.get();
  EXPECT_FALSE(got) << "an answer from a token service that never answers: " << got->status << " " << got->body;
}

}  // namespace
