#include "sdk/rest/session_client.h"

#include <gtest/gtest.h>

#include <deque>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/base64.h"
#include "support/fake_env.h"
#include "support/files.h"

namespace sdk::rest {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

constexpr const char* kTokenURL = "http://iam.test/identity/token";
constexpr const char* kServiceURL = "http://svc.test/items";

// An unsigned token whose claims hold `exp`, as the host stores it ("Bearer ...").
std::string TokenExpiringAt(int64_t exp, const std::string& id) {
  std::string claims = nlohmann::json{{"exp", exp}, {"email", id + "@example.org"}}.dump();
  std::string part = base::base64::Encode(claims);
  while (!part.empty() && part.back() == '=') part.pop_back();
  return "Bearer eyJhbGciOiJub25lIn0." + part + ".sig";
}

// The transport the client is given: the token service and the service, each answering from a
// script; every request kept.
class ScriptedTransport final : public base::http::Client {
 public:
  std::deque<int> serviceStatuses;  // the service's answers in order; 200 once they run out
  bool tokenServiceAnswers = true;
  std::vector<base::http::Request> sent;

  base::Result<base::http::Response> Do(const base::http::Request& request) override {
    sent.push_back(request);
    if (request.url == kTokenURL) {
      if (!tokenServiceAnswers) return base::Fail("POST \"" + request.url + "\": timed out");
      base::http::Response answer;
      answer.status = 200;
      answer.body = nlohmann::json{
          {"access_token", NewToken().substr(7)},
          {"refresh_token", "refresh-2"},
          {"token_type",
           "Bearer"}}.dump();
      return answer;
    }
    int status = 200;
    if (!serviceStatuses.empty()) {
      status = serviceStatuses.front();
      serviceStatuses.pop_front();
    }
    base::http::Response answer;
    answer.status = status;
    answer.body = status == 200 ? R"({"items":[]})" : "{}";
    return answer;
  }
  static std::string NewToken() { return TokenExpiringAt(9000, "new"); }

  std::vector<std::string> ServiceAuthorizations() const {
    std::vector<std::string> out;
    for (const auto& r : sent) {
      if (r.url != kServiceURL) continue;
      for (const auto& h : r.headers) {
        if (h.name == "Authorization") out.push_back(h.value);
      }
    }
    return out;
  }
  size_t Refreshes() const {
    return static_cast<size_t>(
        std::count_if(sent.begin(), sent.end(), [](const auto& r) { return r.url == kTokenURL; }));
  }
};

// Trace entries kept as text.
class CapturedTrace final : public trace::Printer {
 public:
  std::string text;
  void Print(const std::vector<base::Arg>& v) override { text += base::Sprintf("%v", v); }
  void Printf(std::string_view f, const std::vector<base::Arg>& v) override { text += base::Sprintf(f, v); }
  void Println(const std::vector<base::Arg>& v) override { text += base::Sprintf("%v\n", v); }
  bool Enabled() const override { return true; }
  void BeginEntry() override {}
  void WritePiece(std::string_view piece) override { text += piece; }
  void EndEntry() override {}
};

class SessionClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"NIMBRA_TRACE", "ZEPHLO_TRACE", "IAM_ENDPOINT", "NIMBRA_IAM_CLIENT_SECRET"}) {
      env_.Set(n, std::nullopt);
    }
    env_.Set("NIMBRA_CONFIG_HOME", tmp_.str("cfg"));
  }
  // A host file with the login `token` and the host's time limit `timeout` (seconds).
  void LogIn(const std::string& token, int timeout = 0) {
    std::filesystem::create_directories(tmp_.path() / "cfg");
    support::WriteFile(tmp_.path() / "cfg/config.json", nlohmann::json{{"IAMEndpoint", "http://iam.test"},
                                                                       {"IAMToken", token},
                                                                       {"IAMRefreshToken", "refresh-1"},
                                                                       {"HTTPTimeout", timeout}}
                                                            .dump());
    context_ = plugin::InitPluginContext("tickets", err_, [this](int status) { exits_.push_back(status); });
  }
  SessionClient Make(int64_t now) {
    SessionOptions options;
    options.HTTPClient = &transport_;
    options.Trace = trace_;
    options.Now = [now] { return system_clock::time_point(seconds(now)); };
    return SessionClient(*context_, options);
  }
  std::string StoredToken() const {
    return nlohmann::json::parse(support::ReadFile(tmp_.path() / "cfg/config.json"))["IAMToken"].get<std::string>();
  }

  support::TempDir tmp_;
  support::FakeEnv env_;
  std::ostringstream err_;
  std::vector<int> exits_;
  std::unique_ptr<plugin::PluginContext> context_;
  ScriptedTransport transport_;
  std::shared_ptr<CapturedTrace> trace_ = std::make_shared<CapturedTrace>();
};

TEST_F(SessionClientTest, A401IsRefreshedOnceAndSentAgainWhenSafe) {
  const std::string old = TokenExpiringAt(5000, "old");
  LogIn(old);
  transport_.serviceStatuses = {401};
  SessionClient client = Make(1000);
  auto req = NewRequest("GET", kServiceURL);
  base::json::Value body;
  auto answer = client.Do(req, Target::Into(body));
  ASSERT_TRUE(answer.has_value()) << answer.error().text();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(body["items"], base::json::Value::array());
  EXPECT_EQ(transport_.ServiceAuthorizations(), (std::vector<std::string>{old, ScriptedTransport::NewToken()}));
  EXPECT_EQ(transport_.Refreshes(), 1u);
  EXPECT_EQ(StoredToken(), ScriptedTransport::NewToken());
  // The trace shows both exchanges and the refresh, never a token.
  const std::string& t = trace_->text;
  EXPECT_NE(t.find("REQUEST: GET http://svc.test/items\n"), std::string::npos) << t;
  EXPECT_NE(t.find("Authorization: [PRIVATE DATA HIDDEN]\n"), std::string::npos) << t;
  EXPECT_NE(t.find("RESPONSE: 401\nTOKEN REFRESH: done\nREQUEST: GET"), std::string::npos) << t;
  EXPECT_NE(t.find("RESPONSE: 200\n"), std::string::npos) << t;
  EXPECT_EQ(t.find(old.substr(7, 20)), std::string::npos) << t;
  EXPECT_EQ(t.find("refresh-"), std::string::npos) << t;
  EXPECT_TRUE(exits_.empty());
}

// A second 401, or a 401 to a request that must not be sent twice, is the answer as it came.
TEST_F(SessionClientTest, A401IsTheAnswerWhenTheRequestIsNotSafeOrAlreadyRetried) {
  const struct {
    std::string method;
    std::deque<int> statuses;
    size_t serviceRequests, refreshes;
  } cases[] = {
      {"POST", {401}, 1, 0},
      {"PATCH", {401}, 1, 0},
      {"GET", {401, 401}, 2, 1},
      {"DELETE", {401, 401}, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    transport_ = ScriptedTransport{};
    LogIn(TokenExpiringAt(5000, "old"));
    transport_.serviceStatuses = c.statuses;
    SessionClient client = Make(1000);
    auto req = NewRequest(c.method, kServiceURL);
    auto answer = client.Do(req);
    ASSERT_FALSE(answer.has_value());
    ASSERT_NE(answer.error().AsErrorResponse(), nullptr) << answer.error().text();
    EXPECT_EQ(answer.error().AsErrorResponse()->StatusCode, 401);
    EXPECT_EQ(transport_.ServiceAuthorizations().size(), c.serviceRequests);
    EXPECT_EQ(transport_.Refreshes(), c.refreshes);
  }
}

// By the test's clock: a token that has expired, or expires within the margin, is refreshed before
// the request; then a 401 is not refreshed again.
TEST_F(SessionClientTest, AnExpiringTokenIsRefreshedBeforeTheRequest) {
  const struct {
    int64_t now;
    size_t refreshes;
  } cases[] = {{1000, 0}, {4939, 0}, {4940, 1}, {5000, 1}, {7000, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    transport_ = ScriptedTransport{};
    const std::string old = TokenExpiringAt(5000, "old");
    LogIn(old);
    transport_.serviceStatuses = {401};
    SessionClient client = Make(c.now);  // margin 60 s
    auto req = NewRequest("GET", kServiceURL);
    auto answer = client.Do(req);
    EXPECT_EQ(transport_.Refreshes(), 1u);  // before the request, or after its 401
    if (c.refreshes == 1) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(transport_.ServiceAuthorizations(), std::vector<std::string>{ScriptedTransport::NewToken()});
    } else {
      ASSERT_TRUE(answer.has_value()) << answer.error().text();
      EXPECT_EQ(transport_.ServiceAuthorizations().front(), old);
    }
  }
}

// The refresh goes over the client's own transport, so it has the client's time limit: a token
// service that does not answer ends the request with the transport's error, nothing sent.
TEST_F(SessionClientTest, ARefreshThatFailsIsTheErrorAndNothingIsSent) {
  const std::string old = TokenExpiringAt(5000, "old");
  LogIn(old);
  transport_.tokenServiceAnswers = false;
  SessionClient client = Make(6000);
  auto req = NewRequest("GET", kServiceURL);
  auto answer = client.Do(req);
  ASSERT_FALSE(answer.has_value());
  EXPECT_NE(answer.error().text().find("timed out"), std::string::npos) << answer.error().text();
  EXPECT_EQ(transport_.Refreshes(), 1u);
  EXPECT_TRUE(transport_.ServiceAuthorizations().empty());
  EXPECT_EQ(StoredToken(), old);
  EXPECT_NE(trace_->text.find("TOKEN REFRESH: "), std::string::npos);
}

TEST_F(SessionClientTest, TheTimeLimitIsTheCallersElseTheHostsElseSixtySeconds) {
  LogIn(TokenExpiringAt(5000, "old"), 7);
  EXPECT_EQ(SessionClient(*context_, SessionOptions{}).Timeout(), seconds(7));
  SessionOptions own;
  own.Timeout = seconds(3);
  EXPECT_EQ(SessionClient(*context_, own).Timeout(), seconds(3));
  LogIn(TokenExpiringAt(5000, "old"), 0);
  EXPECT_EQ(SessionClient(*context_, SessionOptions{}).Timeout(), seconds(60));
}

TEST_F(SessionClientTest, NotLoggedInSendsNothing) {
  LogIn("");
  SessionClient client = Make(1000);
  auto req = NewRequest("GET", kServiceURL);
  auto answer = client.Do(req);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().text(), "You are not logged in.");
  EXPECT_TRUE(transport_.sent.empty());
}

}  // namespace
}  // namespace sdk::rest
