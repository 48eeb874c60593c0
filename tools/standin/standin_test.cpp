// Runs build/ovralyn-standin as a process and talks to it over loopback.
#include "support/standin.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/base64.h"
#include "base/http/client.h"
#include "support/files.h"
#include "support/process.h"

namespace {

using base::json::Value;
constexpr const char* kToken = "Bearer standin-token";

// Sends one request and turns whatever happens into a status and a JSON value, so tests can
// compare both directly.
struct Client {
  std::unique_ptr<base::http::Client> http = base::http::NewClient();
  std::pair<int, Value> Do(const std::string& method, const std::string& url, std::string body = "",
                           std::string authorization = kToken) {
    base::http::Request req{method, url, {{"Content-Type", "application/json"}}, {}};
    // An empty authorization leaves the header out altogether, which is how the 401 case for a
    // missing token is made.
    if (!authorization.empty()) req.headers.push_back({"Authorization", authorization});
    if (!body.empty()) req.body = body;
    auto r = http->Do(req);
    // A request that got no answer gives status 0 with the error text as the body, so a failed
    // status check can print the reason.
    if (!r) return {0, Value(r.error().text)};
    Value v = base::json::Parse(r->body);
    // A body that does not parse comes back as a JSON string holding the raw text; the forced
    // answer "not json" is compared that way.
    return {r->status, v.is_discarded() ? Value(r->body) : v};
  }
};

// The build_id is fixed at 42, so only gate requests for build 42 find this record. The status
// goes into the JSON unescaped and must not contain quotes or backslashes.
std::string BuildRecord(const std::string& status) {
  return R"({"build_id":"42","custom_metadata":{"event_source":"OVRA_CLI"},"repository":{"branch":"main","commit_id":"abc","repository_url":"https://git.example/r"},"status":")" +
         status + R"(","timestamp":"2026-12-15T06:16:45Z"})";
}

// Only the contents are base64-encoded; artifact and type are pasted into the JSON as they are.
std::string TestRecord(const std::string& artifact, const std::string& type, const std::string& contents) {
  return R"({"contents":")" + base::base64::Encode(contents) + R"(","contents_type":")" + type +
         R"(","custom_metadata":{"event_source":"OVRA_CLI"},"lifecycle_stage":"unittest","test_artifact":")" +
         artifact + R"(","timestamp":"2026-12-15T06:16:45Z"})";
}

class StandInTest : public ::testing::Test {
 protected:
  // Must run before Records() or Gate(), which build on base_. After a stop it can be called
  // again, and base_ is then read afresh from the new process.
  void Start(std::vector<std::string> args = {}) {
    auto s = support::StandIn::Start(args);
    ASSERT_TRUE(s) << s.error().text;
    standin_ = std::move(*s);
    base_ = standin_->BaseURL();
  }
  // An empty build gives the path that takes build records, ".../builds"; build "42" with tail
  // "/results" gives ".../builds/42/results". Both app and build must already be percent-encoded.
  std::string Records(const std::string& app, const std::string& build, const std::string& tail) {
    return base_ + "/dlms/v3/toolchainids/tc-1/buildartifacts/" + app + "/builds" + (build.empty() ? "" : "/" + build) +
           tail;
  }
  std::string Gate(const std::string& app, const std::string& build) {
    return base_ + "/gate/api/v5/toolchainids/tc-1/buildartifacts/" + app + "/builds/" + build +
           "/policies/my%20policy/decisions?lifecycle_stage_names=unittest";
  }

  support::TempDir dir_;
  std::unique_ptr<support::StandIn> standin_;
  std::string base_;
  Client client_;
};

TEST_F(StandInTest, DiscoveryPointsAtItsOwnServices) {
  Start({"--envid", "env-7"});
  auto [status, body] = client_.Do("GET", base_ + "/globalauth/toolchainids/tc-1");
  ASSERT_EQ(status, 200) << body.dump();
  const Value& urls = body["service_urls"];
  EXPECT_EQ(urls["dlms"], base_ + "/dlms");
  EXPECT_EQ(urls["gateservice"], base_ + "/gate");
  EXPECT_EQ(urls["controlcenter"], base_ + "/console");
  EXPECT_EQ(urls["envid"], "env-7");
  for (const char* key : {"lyrabroker", "cfapi"}) EXPECT_TRUE(urls[key].is_string()) << key;

  auto requests = standin_->Requests("discovery");
  ASSERT_EQ(requests.size(), 1u);
  // The log is looked up by the lower-case header name, although Client sends "Authorization".
  EXPECT_EQ(requests[0]["headers"]["authorization"], kToken);
  EXPECT_EQ(requests[0]["target"], "/globalauth/toolchainids/tc-1");
}

TEST_F(StandInTest, GateDecidesFromTheStoredRecordsAndTheJournalKeepsThem) {
  std::string journal = dir_.str() + "/journal.jsonl";
  Start({"--journal", journal});
  // App "My App" travels as My%2520App (segment encoding, then the whole path once more).
  EXPECT_EQ(client_.Do("POST", Records("My%2520App", "", ""), BuildRecord("Pass")).first, 200);
  // The stored status is "Pass" with a capital, and the gate is still expected to let the build
  // through.
  auto [s1, d1] = client_.Do("POST", Gate("My%2520App", "42"));
  ASSERT_EQ(s1, 200) << d1.dump();
  EXPECT_EQ(d1["contents"]["proceed"], true);
  EXPECT_TRUE(d1["decision_id"].is_string());
  EXPECT_EQ(d1["lifecycle_stage_names"], "unittest");

  // Reports failure twice over, by the failures count of 1 and by the <failure/> element; either
  // is enough for TestRecordFailed.
  std::string junit = R"(<testsuite tests="3" failures="1"><testcase name="a"><failure/></testcase></testsuite>)";
  EXPECT_EQ(
      client_.Do("POST", Records("My%2520App", "42", "/results"), TestRecord("junit.xml", "application/xml", junit))
          .first,
      200);
  // The passing build record is still stored, so this shows that one failed test record turns the
  // decision to no.
  EXPECT_EQ(client_.Do("POST", Gate("My%2520App", "42")).second["contents"]["proceed"], false);
  // Another build of the same app has no build record: no.
  EXPECT_EQ(client_.Do("POST", Gate("My%2520App", "43")).second["contents"]["proceed"], false);

  auto records = standin_->Records();
  // Three gate requests have been made by now, yet only the build and test records count:
  // decisions are not stored.
  ASSERT_EQ(records.size(), 2u);
  // Both layers of encoding are undone: My%2520App becomes My%20App, then "My App".
  EXPECT_EQ(records[0]["app"], "My App");
  EXPECT_EQ(records[0]["build"], "42");
  EXPECT_EQ(records[1]["kind"], "test");

  // A new stand-in on the same journal decides the same way.
  standin_->Stop();
  // The new process receives no posts, so the two records and the refusal below can only come from
  // the journal.
  Start({"--journal", journal});
  EXPECT_EQ(standin_->Records().size(), 2u);
  EXPECT_EQ(client_.Do("POST", Gate("My%2520App", "42")).second["contents"]["proceed"], false);
}

TEST_F(StandInTest, RefusesMissingTokensAndMalformedRecords) {
  Start({"--token", kToken});
  // The cases cover a missing token, a wrong token, valid JSON that is not an object, a build
  // record without the repository and custom_metadata that BuildRecord sends, two accepted records
  // and an unknown path.
  struct Case {
    std::string url, body, authorization;
    int status;
  } cases[] = {
      {Records("app", "", ""), BuildRecord("pass"), "", 401},
      {Records("app", "", ""), BuildRecord("pass"), "Bearer other", 401},
      {Records("app", "", ""), "[1]", kToken, 400},
      {Records("app", "", ""), R"({"build_id":"1","status":"pass","timestamp":"t"})", kToken, 400},
      {Records("app", "1", "/deployments"), R"({"environment_name":"qa","status":"pass","timestamp":"t"})", kToken,
       200},
      {Records("app", "1", "/results"), TestRecord("x.json", "application/json", "{}"), kToken, 200},
      {base_ + "/nowhere", "{}", kToken, 404},
  };
  for (const auto& c : cases) {
    auto [status, body] = client_.Do("POST", c.url, c.body, c.authorization);
    EXPECT_EQ(status, c.status) << c.url << " " << c.body << " -> " << body.dump();
    if (status != 200) {
      EXPECT_TRUE(body.contains("status")) << body.dump();
    }
  }
  // Two of the seven posts were answered 200, so this count also proves that the refused ones left
  // nothing behind.
  EXPECT_EQ(standin_->Records().size(), 2u);
}

TEST_F(StandInTest, ForcedAnswersFromOptionsAndControl) {
  // The first option forces a status without giving a body, the second a body without a status,
  // which then stays 200.
  Start({"--answer", "discovery=403", "--answer-body", "gate=[1,2]"});
  EXPECT_EQ(client_.Do("GET", base_ + "/globalauth/toolchainids/tc").first, 403);
  auto [status, body] = client_.Do("POST", Gate("app", "1"));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, Value({1, 2}));
  // Status 0 lifts the forced 403, so the discovery request below reaches the real route again.
  ASSERT_TRUE(standin_->SetAnswer("discovery", 0));
  ASSERT_TRUE(standin_->SetAnswer("build", 500, "not json"));
  EXPECT_EQ(client_.Do("GET", base_ + "/globalauth/toolchainids/tc").first, 200);
  auto [bs, bb] = client_.Do("POST", Records("app", "", ""), BuildRecord("pass"));
  EXPECT_EQ(bs, 500);
  EXPECT_EQ(bb, "not json");
  EXPECT_FALSE(standin_->SetAnswer("no-such-kind", 500));
}

// A forced answer with a count serves that many requests of its kind, then the usual answers come
// back; one without a count stays until changed.
TEST_F(StandInTest, ForcedAnswerForTheNextRequestsOnly) {
  Start();
  const std::string discovery = base_ + "/globalauth/toolchainids/tc";
  auto force = [&](const Value& v) {
    ASSERT_EQ(client_.Do("POST", base_ + "/_standin/answers", base::json::Write(v)).first, 200);
  };
  struct Case {
    const char* name;
    Value answer;
    std::vector<int> statuses;  // of the discovery requests that follow
  };
  const Case kCases[] = {
      {"once", {{"kind", "discovery"}, {"status", 401}, {"times", 1}}, {401, 200, 200}},
      {"twice", {{"kind", "discovery"}, {"status", 503}, {"times", 2}}, {503, 503, 200}},
      {"without a count", {{"kind", "discovery"}, {"status", 418}}, {418, 418, 418}},
      {"a count of 0 is no count", {{"kind", "discovery"}, {"status", 502}, {"times", 0}}, {502, 502, 502}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    force(c.answer);
    for (int want : c.statuses) EXPECT_EQ(client_.Do("GET", discovery).first, want);
    force({{"kind", "discovery"}, {"status", 0}});
  }
  // Each request is logged, forced answer or not.
  size_t sent = 0;
  for (const auto& c : kCases) sent += c.statuses.size();
  EXPECT_EQ(standin_->Requests("discovery").size(), sent);
}

TEST_F(StandInTest, SonarTaskSucceedsAfterTheConfiguredPolls) {
  Start({"--sonar-polls", "2", "--sonar-token", "sq", "--sonar-gate", "ERROR", "--sonar-issues", "3"});
  std::string task = standin_->ReportTask("demo");
  std::string ceTaskUrl;
  std::istringstream in(task);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("ceTaskUrl=")) ceTaskUrl = line.substr(10);
  ASSERT_FALSE(ceTaskUrl.empty()) << task;
  // The token is the user name and the password is empty, hence the colon after "sq".
  std::string basic = "Basic " + base::base64::Encode("sq:");
  // A refused poll must not use up one of the two configured polls. If it did, the states below
  // would be IN_PROGRESS, SUCCESS, SUCCESS.
  EXPECT_EQ(client_.Do("GET", ceTaskUrl, "", "Basic wrong").first, 401);
  std::vector<std::string> states;
  for (int i = 0; i < 3; ++i) states.push_back(client_.Do("GET", ceTaskUrl, "", basic).second["task"]["status"]);
  EXPECT_EQ(states, (std::vector<std::string>{"IN_PROGRESS", "IN_PROGRESS", "SUCCESS"}));
  // Asked again after the first SUCCESS, since the loop kept only the states and the analysisId is
  // needed for the next queries.
  auto [ts, tb] = client_.Do("GET", ceTaskUrl, "", basic);
  std::string analysis = tb["task"]["analysisId"];
  std::string sonar = base_ + "/sonar";
  EXPECT_EQ(client_.Do("GET", sonar + "/api/qualitygates/project_status?analysisId=" + analysis, "", basic)
                .second["projectStatus"]["status"],
            "ERROR");
  EXPECT_EQ(
      client_
          .Do("GET", sonar + "/api/measures/component?metricKeys=a&componentKey=demo&analysisId=" + analysis, "", basic)
          .second["component"]["measures"]
          .size(),
      3u);
  // The page size of 250 is well above the 3 configured issues, so the first page holds them all.
  EXPECT_EQ(client_.Do("GET", sonar + "/api/issues/search?statuses=OPEN&projectKeys=demo&ps=250&p=1", "", basic)
                .second["issues"]
                .size(),
            3u);
}

// A second stand-in on a port in use refuses to start, instead of listening beside the first and
// taking part of its traffic.
TEST_F(StandInTest, APortInUseIsAnError) {
  Start();
  std::string port = std::to_string(standin_->port());
  support::RunOptions run;
  run.argv = {support::BuildPath("ovralyn-standin"), "--port", port};
  // Bounds the test if the second process does start listening and so never exits by itself.
  run.timeout = std::chrono::seconds(60);
  support::RunResult second = support::Run(run);
  EXPECT_FALSE(second.timedOut);
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "standin: cannot listen on 127.0.0.1:" + port + ": Address already in use\n");
  EXPECT_EQ(client_.Do("GET", base_ + "/_standin/records").first, 200);
}

TEST_F(StandInTest, ShutdownEndpointStopsIt) {
  Start();
  EXPECT_EQ(client_.Do("POST", base_ + "/_standin/shutdown", "{}").first, 200);
  // Stop() is called on a process already told to end, and must still report 0.
  EXPECT_EQ(standin_->Stop(), 0);
}

}  // namespace
