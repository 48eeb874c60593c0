#include "sdk/plugin/plugin_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "sdk/authentication/iam_auth_repository.h"
#include "sdk/authentication/uaa_repository.h"
#include "support/fake_env.h"
#include "support/files.h"
#include "support/http_test_server.h"
#include "support/standin.h"
#include "support/token_requests.h"

namespace sdk::plugin {
namespace {

namespace fs = std::filesystem;
using support::FakeEnv;
using support::ReadFile;
using support::TempDir;
using support::WriteFile;

// A context over a temporary configuration directory; configuration errors are written to
// `err_` and exits recorded instead of ending the test.
class PluginContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A value from the shell that runs the tests could override what they seed, so these start out
    // unset.
    for (const char* n : {"NIMBRA_TRACE", "ZEPHLO_TRACE", "NIMBRA_COLOR", "ZEPHLO_COLOR", "NIMBRA_CLI", "ZEPHLO_CLI",
                          "NIMBRA_PLUGIN_NAMESPACE", "ZEPHLO_PLUGIN_NAMESPACE", "IAM_ENDPOINT"}) {
      env_.Set(n, std::nullopt);
    }
    env_.Set("NIMBRA_CONFIG_HOME", tmp_.str("cfg"));
  }
  // The exit callback returns, so a query that hits a configuration error carries on and comes
  // back to the test. It captures this, so the context must not outlive the fixture.
  std::unique_ptr<PluginContext> Make() {
    return InitPluginContext("ovra", err_, [this](int status) { exits_.push_back(status); });
  }
  fs::path mainFile() const { return tmp_.path() / "cfg/config.json"; }
  fs::path cfFile() const { return tmp_.path() / "cfg/.cf/config.json"; }
  void Seed(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    WriteFile(p, content);
  }

  TempDir tmp_;
  FakeEnv env_;
  std::ostringstream err_;
  std::vector<int> exits_;
};

TEST_F(PluginContextTest, FirstQueryCreatesTheMainFileWithDefaults) {
  auto ctx = Make();
  EXPECT_FALSE(fs::exists(tmp_.path() / "cfg")) << "building the context reads and writes nothing";
  // The first query triggers the load: no file is found, so one with defaults is written, and the
  // empty locale is such a default.
  EXPECT_EQ(ctx->Locale(), "");
  auto doc = nlohmann::json::parse(ReadFile(mainFile()));
  // All members are written though nothing was set; adding one to the defaults changes this count.
  EXPECT_EQ(doc.size(), 25u);
  EXPECT_TRUE(doc["PluginRepos"].is_null());
  EXPECT_EQ(doc["SDKVersion"], "");
  EXPECT_EQ(support::Mode(tmp_.path() / "cfg"), 0700u);
  EXPECT_EQ(support::Mode(mainFile()), 0600u);
  EXPECT_FALSE(fs::exists(cfFile()));
  EXPECT_EQ(ctx->PluginDirectory(), tmp_.str("cfg/plugins/ovra"));
  EXPECT_TRUE(err_.str().empty());
}

// The file is valid JSON, but HTTPTimeout holds a string. That fails the load as a whole, so a
// query for the unrelated locale reports it.
TEST_F(PluginContextTest, UnreadableMainFileIsAConfigurationError) {
  const std::string content = R"({"HTTPTimeout": "30"})";
  Seed(mainFile(), content);
  auto ctx = Make();
  ctx->Locale();
  EXPECT_EQ(exits_, std::vector<int>{1});
  const std::string err = err_.str();
  EXPECT_TRUE(err.starts_with("configuration error: " + mainFile().string() + ": ")) << err;
  EXPECT_TRUE(err.ends_with("\n"));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line";
  // The faulty file keeps its bytes: defaults are written when the file is missing, not when it
  // cannot be used.
  EXPECT_EQ(ReadFile(mainFile()), content);
}

// Without a stream and a callback the context uses its real reaction, which ends the process, so
// EXPECT_EXIT runs the block in a child process and matches the pattern against that child's
// standard error.
TEST_F(PluginContextTest, RealReactionFlushesAndExitsWithStatusOne) {
  Seed(mainFile(), "{not json");
  EXPECT_EXIT(
      {
        auto ctx = InitPluginContext("ovra");
        std::cout << "pending output";
        ctx->IsLoggedIn();
      },
      ::testing::ExitedWithCode(1), "^configuration error: .*config\\.json: invalid JSON");
}

TEST_F(PluginContextTest, TraceEnvironmentFirst) {
  struct Case {
    // nullopt leaves a variable unset, an empty string sets it to nothing, and both are passed
    // over. In the second case NIMBRA_TRACE is empty, so ZEPHLO_TRACE supplies /tmp/trace.log,
    // ahead of the stored false.
    std::optional<std::string> current, older;
    std::string stored, want;
  };
  const Case cases[] = {
      {"true", std::nullopt, "false", "true"},
      {"", "/tmp/trace.log", "false", "/tmp/trace.log"},
      {std::nullopt, std::nullopt, "File.LOG ", "File.LOG "},  // unchanged, no trimming
      {std::nullopt, std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    fs::remove_all(tmp_.path() / "cfg");
    // An empty stored value means no file at all, so the last case expects an empty trace and a
    // newly written file.
    if (!c.stored.empty()) Seed(mainFile(), nlohmann::json{{"Trace", c.stored}}.dump());
    env_.Set("NIMBRA_TRACE", c.current);
    env_.Set("ZEPHLO_TRACE", c.older);
    auto ctx = Make();
    EXPECT_EQ(ctx->Trace(), c.want);
    EXPECT_TRUE(fs::exists(mainFile())) << "the main file is always loaded";
  }
}

TEST_F(PluginContextTest, LoginState) {
  Seed(cfFile(), R"({"ConfigVersion": 3, "AccessToken": "bearer cf"})");
  auto ctx = Make();
  EXPECT_TRUE(ctx->IsLoggedIn());
  EXPECT_EQ(ctx->IAMToken(), "");

  fs::remove_all(tmp_.path() / "cfg");
  // The token is not a usable one, yet it counts: the login state goes by a token being stored and
  // does not test it.
  Seed(mainFile(), R"({"IAMToken": "Bearer eyJ.expired.x"})");
  auto other = Make();
  EXPECT_TRUE(other->IsLoggedIn());
  EXPECT_EQ(other->IAMToken(), "Bearer eyJ.expired.x");
  EXPECT_FALSE(fs::exists(cfFile())) << "the Cloud Foundry file is neither read nor created";
}

TEST_F(PluginContextTest, APIEndpointFollowsTheStoredSDKVersion) {
  struct Case {
    std::string sdk, want;
  };
  const Case cases[] = {
      {"0.2.0", "https://main"}, {"0.1.1.0", "https://main"}, {"0.1.0", "https://cf"}, {"", "https://cf"}};
  for (const auto& c : cases) {
    fs::remove_all(tmp_.path() / "cfg");
    Seed(mainFile(), nlohmann::json{{"SDKVersion", c.sdk}, {"APIEndpoint", "https://main"}}.dump());
    Seed(cfFile(), R"({"ConfigVersion": 3, "Target": "https://cf"})");
    auto ctx = Make();
    EXPECT_EQ(ctx->APIEndpoint(), c.want) << c.sdk;
    EXPECT_TRUE(ctx->HasAPIEndpoint());
    EXPECT_FALSE(ctx->HasTargetedCF()) << "no API version stored";
  }
}

TEST(CompareVersionTest, PartByPart) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  const Case cases[] = {
      {"0.1.1", "0.1.1", 0},  {"0.1.1", "0.1.1.0", 0}, {"0.2", "0.1.1", 1},    {"", "0.1.1", -1},
      {"0.10.0", "0.9.9", 1}, {"1.x.5", "1.0.4", 1},   {"0.1.1", "0.2.0", -1}, {"1..2", "1.0.2", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareVersion(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST_F(PluginContextTest, EnvironmentOnlySettings) {
  Seed(mainFile(), R"({"ColorEnabled": "false", "CheckCLIVersionDisabled": true})");
  auto ctx = Make();
  EXPECT_EQ(ctx->CLIName(), "");
  EXPECT_EQ(ctx->CommandNamespace(), "");
  EXPECT_EQ(ctx->ColorEnabled(), "false");
  EXPECT_FALSE(ctx->VersionCheckEnabled());
  // Set after the same context has been queried: the new values show up at once, so the
  // environment is read at each call. ZEPHLO_CLI alone is enough for the CLI name, and
  // NIMBRA_COLOR overrides the stored false.
  env_.Set("ZEPHLO_CLI", "zephlo");
  env_.Set("NIMBRA_PLUGIN_NAMESPACE", "ovra");
  env_.Set("NIMBRA_COLOR", "true");
  EXPECT_EQ(ctx->CLIName(), "zephlo");
  EXPECT_EQ(ctx->CommandNamespace(), "ovra");
  EXPECT_EQ(ctx->ColorEnabled(), "true");
}

TEST_F(PluginContextTest, TokenRefreshNeedsAnEndpointAndSendsNothingWithoutOne) {
  // The stored endpoint is empty and SetUp cleared IAM_ENDPOINT, so neither source gives the
  // refresh an address.
  const std::string content = R"({"IAMToken": "Bearer old", "IAMEndpoint": ""})";
  Seed(mainFile(), content);
  auto ctx = Make();
  auto iam = ctx->RefreshIAMToken();
  ASSERT_FALSE(iam.has_value());
  EXPECT_EQ(iam.error().text, "IAM endpoint is not set");
  auto uaa = ctx->CF().RefreshUAAToken();
  ASSERT_FALSE(uaa.has_value());
  EXPECT_EQ(uaa.error().text, "CloudFoundry API endpoint is not set");
  EXPECT_EQ(ctx->IAMToken(), "Bearer old");
  EXPECT_EQ(ReadFile(mainFile()), content);
}

// Refreshes against the stand-in's token services, with tokens it issued. One stand-in serves
// the suite: stopping it waits for the kept-alive connection of the process-wide client.
class TokenRefreshTest : public PluginContextTest {
 protected:
  static void SetUpTestSuite() {
    auto started = support::StandIn::Start();
    ASSERT_TRUE(started) << started.error().text;
    standin_ = std::move(*started);
  }
  static void TearDownTestSuite() { standin_.reset(); }
  void SetUp() override {
    PluginContextTest::SetUp();
    ASSERT_NE(standin_, nullptr);
    env_.Set("NIMBRA_IAM_CLIENT_SECRET", std::nullopt);
  }
  authentication::Token IAMLogin() {
    authentication::iamAuthRepository iam({standin_->BaseURL() + "/identity/token"}, rest::Client{});
    auto t = iam.AuthenticateAPIKey("standin-apikey");
    EXPECT_TRUE(t) << (t ? "" : authentication::ErrorText(t.error()));
    return t ? *t : authentication::Token{};
  }
  static std::unique_ptr<support::StandIn> standin_;
};
std::unique_ptr<support::StandIn> TokenRefreshTest::standin_;

TEST_F(TokenRefreshTest, IAMRefreshStoresTheNewPairAndKeepsEveryOtherMember) {
  const auto login = IAMLogin();
  // The stored endpoint is unreachable: IAM_ENDPOINT must win.
  Seed(mainFile(), nlohmann::json{{"ZZUnknown", {{"kept", true}}},
                                  {"IAMEndpoint", "http://127.0.0.1:9"},
                                  {"IAMToken", login.Text()},
                                  {"IAMRefreshToken", login.RefreshToken},
                                  {"Locale", "de_DE"},
                                  {"AAFirst", 1.5}}
                       .dump(2));
  env_.Set("IAM_ENDPOINT", standin_->BaseURL());
  auto ctx = Make();
  auto refreshed = ctx->RefreshIAMToken();
  ASSERT_TRUE(refreshed.has_value()) << refreshed.error().text;
  EXPECT_TRUE(refreshed->starts_with("Bearer "));
  EXPECT_NE(*refreshed, login.Text());

  auto sent = support::LastTokenRequest(*standin_);
  EXPECT_EQ(sent["path"], "/identity/token");
  // The form holds a list for each field, so a list of one shows that the refresh token was sent
  // once.
  EXPECT_EQ(sent["form"]["refresh_token"], nlohmann::json::array({login.RefreshToken}));

  auto doc = nlohmann::json::parse(ReadFile(mainFile()));
  EXPECT_EQ(doc["IAMToken"], *refreshed);
  EXPECT_NE(doc["IAMRefreshToken"], login.RefreshToken);
  EXPECT_FALSE(doc["IAMRefreshToken"].get<std::string>().empty());
  EXPECT_EQ(doc["ZZUnknown"], nlohmann::json({{"kept", true}}));
  EXPECT_EQ(doc["IAMEndpoint"], "http://127.0.0.1:9");
  EXPECT_EQ(doc["Locale"], "de_DE");
  EXPECT_EQ(doc["AAFirst"], 1.5);
  // Six members were seeded and six remain: unlike a file created from nothing, a rewritten one
  // gets no defaults added.
  EXPECT_EQ(doc.size(), 6u);
  // Members are written in ascending order of their names.
  std::string text = ReadFile(mainFile());
  // Positions of the quoted names, listed alphabetically. The order is checked on the text because
  // a parsed object sorts its members itself.
  std::vector<size_t> at;
  for (const char* name : {"AAFirst", "IAMEndpoint", "IAMRefreshToken", "IAMToken", "Locale", "ZZUnknown"})
    at.push_back(text.find(std::string("\"") + name + "\""));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text;
  EXPECT_EQ(ctx->IAMToken(), *refreshed);
  EXPECT_TRUE(err_.str().empty()) << err_.str();
}

TEST_F(TokenRefreshTest, RefusedIAMRefreshKeepsTheStoredTokens) {
  const std::string content =
      nlohmann::json{{"IAMEndpoint", standin_->BaseURL()}, {"IAMToken", "Bearer old"}, {"IAMRefreshToken", "expired"}}
          .dump();
  Seed(mainFile(), content);
  auto ctx = Make();
  auto refreshed = ctx->RefreshIAMToken();
  ASSERT_FALSE(refreshed.has_value());
  EXPECT_EQ(refreshed.error().text, "Invalid token: The refresh token is not valid.");
  EXPECT_TRUE(refreshed.error().Is(authentication::kInvalidTokenKind));
  EXPECT_EQ(ReadFile(mainFile()), content);
  EXPECT_EQ(ctx->IAMToken(), "Bearer old");
}

// A refusal without an error document of the service, and no answer at all: the error's kind says
// which, and a refusal carries the answer's status and body. Both refreshes keep the stored tokens.
TEST_F(PluginContextTest, RefreshRefusedWithoutAnErrorDocumentOrUnansweredSaysWhich) {
  // The refreshes append /identity/token and /oauth/token to the configured endpoint, so the
  // prefix /page or /bare picks the same answer for both.
  support::TestHttpServer server;
  for (const char* path : {"/page/identity/token", "/page/oauth/token"}) {
    server.Handle("POST", path, [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
      res.status = 502;
      res.SetContent("<html>bad gateway</html>", "text/html");
    });
  }
  for (const char* path : {"/bare/identity/token", "/bare/oauth/token"}) {
    server.Handle("POST", path,
                  [](const support::TestHttpRequest&, support::TestHttpResponse& res) { res.status = 401; });
  }
  server.Start();

  const struct {
    const char* name;
    std::string endpoint;
    const base::ErrorKind* kind;
    int status;
    std::string body;
  } cases[] = {
      {"a 502 page", server.URL("/page"), &authentication::kErrorResponseKind, 502, "<html>bad gateway</html>"},
      {"a bare 401", server.URL("/bare"), &authentication::kErrorResponseKind, 401, ""},
      {"a refused connection", support::ClosedPortURL(), &authentication::kTransportErrorKind, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mainContent =
        nlohmann::json{{"IAMEndpoint", c.endpoint}, {"IAMToken", "Bearer old"}, {"IAMRefreshToken", "r"}}.dump();
    // Target is filled in because the refresh gives up without an API endpoint before it sends
    // anything.
    const std::string cfContent = nlohmann::json{{"ConfigVersion", 3},          {"Target", "https://api.cf.example"},
                                                 {"APIVersion", "3.1"},         {"AuthorizationEndpoint", c.endpoint},
                                                 {"AccessToken", "bearer old"}, {"RefreshToken", "r"}}
                                      .dump();
    Seed(mainFile(), mainContent);
    Seed(cfFile(), cfContent);
    auto ctx = Make();
    // A braced list evaluates its elements left to right, so both refreshes have finished before
    // the first result is checked.
    for (const RefreshResult& r : {ctx->RefreshIAMToken(), ctx->CF().RefreshUAAToken()}) {
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(r.error().Is(*c.kind)) << r.error().text;
      EXPECT_EQ(r.error().StatusCode, c.status);
      EXPECT_EQ(r.error().Body, c.body);
      if (c.status != 0) {
        EXPECT_EQ(r.error().text,
                  "Error response from server. Status code: " + std::to_string(c.status) + "; message: " + c.body);
      }
    }
    EXPECT_EQ(ReadFile(mainFile()), mainContent);
    EXPECT_EQ(ReadFile(cfFile()), cfContent);
    // A failed refresh is handed back as a result and is no configuration error, so no exit is
    // recorded.
    EXPECT_TRUE(exits_.empty()) << err_.str();
  }
}

TEST_F(TokenRefreshTest, UAARefreshUsesTheAuthorizationEndpoint) {
  authentication::uaaRepository uaa({standin_->BaseURL() + "/uaa"}, rest::Client{});
  auto login = uaa.AuthenticateAPIKey("standin-apikey");
  ASSERT_TRUE(login) << authentication::ErrorText(login.error());
  Seed(cfFile(), nlohmann::json{{"ConfigVersion", 3},
                                {"Target", "https://api.cf.example"},
                                {"APIVersion", "3.1"},
                                {"AuthorizationEndpoint", standin_->BaseURL() + "/uaa"},
                                {"UaaEndpoint", "http://127.0.0.1:9"},
                                {"AccessToken", login->Text()},
                                {"RefreshToken", login->RefreshToken},
                                {"Extra", "kept"}}
                     .dump());
  auto ctx = Make();
  auto refreshed = ctx->CF().RefreshUAAToken();
  ASSERT_TRUE(refreshed.has_value()) << refreshed.error().text;
  EXPECT_TRUE(refreshed->starts_with("bearer "));
  auto doc = nlohmann::json::parse(ReadFile(cfFile()));
  EXPECT_EQ(doc["AccessToken"], *refreshed);
  EXPECT_NE(doc["RefreshToken"], login->RefreshToken);
  EXPECT_EQ(doc["Extra"], "kept");
  EXPECT_EQ(ctx->CF().UAAToken(), *refreshed);

  // A refresh token the server does not know is refused; the file stays as it was.
  auto doc2 = doc;
  doc2["RefreshToken"] = "unknown";
  Seed(cfFile(), doc2.dump());
  // A new context is needed to read the file just changed; it lives to the end of this statement,
  // and refused holds its own copy of the result.
  auto refused = Make()->CF().RefreshUAAToken();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "Invalid grant type: Invalid refresh token");
  EXPECT_TRUE(refused.error().Is(authentication::kInvalidGrantTypeKind));
  EXPECT_EQ(nlohmann::json::parse(ReadFile(cfFile())), doc2);
}

TEST_F(PluginContextTest, SettingsStoreLivesInThePluginDirectory) {
  auto ctx = Make();
  ASSERT_TRUE(ctx->PluginConfig().Set("k", 1).has_value());
  // The store is a file of its own, written by Set with two-space indentation and no final
  // newline, in a directory that did not exist before.
  EXPECT_EQ(ReadFile(tmp_.path() / "cfg/plugins/ovra/config.json"), "{\n  \"k\": 1\n}");

  // Valid JSON, but a string where the store needs an object. The store reports this through the
  // same stream and exit callback as the main file.
  Seed(tmp_.path() / "cfg/plugins/ovra/config.json", "\"text\"");
  auto broken = Make();
  broken->PluginConfig().Get("k");
  EXPECT_EQ(exits_, std::vector<int>{1});
  EXPECT_NE(err_.str().find("plugins/ovra/config.json"), std::string::npos) << err_.str();
}

}  // namespace
}  // namespace sdk::plugin
