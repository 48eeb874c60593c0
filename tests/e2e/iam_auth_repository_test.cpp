#include "sdk/authentication/iam_auth_repository.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/base64.h"
#include "base/url.h"
#include "sdk/authentication/uaa_repository.h"
#include "sdk/deploy_defaults.h"
#include "support/files.h"
#include "support/http_test_server.h"
#include "support/token_requests.h"
#include "support/token_service_test.h"

namespace sdk::authentication {
namespace {

using base::json::Value;
using base::url::QueryEscape;

using support::kStandInUser;

class IAMClientTest : public support::TokenServiceTest {
 protected:
  // Builds a new repository on each call, so one made after an environment change cannot carry
  // state from an earlier client.
  iamAuthRepository Client() const {
    return iamAuthRepository({standin_->BaseURL() + "/identity/token"}, rest::Client{});
  }
  // Gets a token pair through the API key operation. It uses EXPECT because the ASSERT macros need
  // a function returning void; after a failed login the caller therefore goes on with an empty
  // Token and has to check it if that matters.
  Token Login() {
    auto t = Client().AuthenticateAPIKey("standin-apikey");
    EXPECT_TRUE(t) << (t ? "" : ErrorText(t.error()));
    return t ? *t : Token{};
  }
};

TEST_F(IAMClientTest, EveryOperationSendsItsFormWithBasicAuthorisation) {
  const Token pair = Login();
  // Stops here after a failed login, since the cases below build both their calls and their
  // expected bodies from this token.
  ASSERT_FALSE(pair.RefreshToken.empty());
  const std::string refresh = QueryEscape(pair.RefreshToken);
  const std::string uaaFields = "&uaa_client_id=cf&uaa_client_secret=";

  struct Case {
    const char* name;
    std::function<Result<Token>(iamAuthRepository&)> call;
    // Exact form body, compared as a string, so field order and escaping both count. Fields stand
    // in alphabetical order by key, and values are query-escaped: "acc 1" becomes acc+1 and "x&2"
    // becomes x%262.
    std::string body;
  };
  // The pair from the single login serves several cases, so the server has to go on accepting the
  // same refresh token after it has been used once.
  const Case kCases[] = {
      {"password", [](auto& c) { return c.AuthenticatePassword(kStandInUser, "standin-password"); },
       "grant_type=password&password=standin-password&response_type=cloud_iam&username=" + QueryEscape(kStandInUser)},
      {"API key", [](auto& c) { return c.AuthenticateAPIKey("standin-apikey"); },
       "apikey=standin-apikey&grant_type=urn%3Acorva%3Aparams%3Aoauth%3Agrant-type%3Aapikey&response_type=cloud_iam"},
      {"passcode", [](auto& c) { return c.AuthenticateSSO("standin-passcode"); },
       "grant_type=urn%3Acorva%3Aparams%3Aoauth%3Agrant-type%3Apasscode&passcode=standin-passcode&response_type=cloud_iam"},
      {"refresh", [&](auto& c) { return c.RefreshToken(pair.RefreshToken); },
       "grant_type=refresh_token&refresh_token=" + refresh + "&response_type=cloud_iam"},
      {"refresh linking accounts",
       [&](auto& c) { return c.RefreshTokenToLinkAccounts(pair.RefreshToken, "acc 1", "x&2"); },
       "bss_account=acc+1&grant_type=refresh_token&refresh_token=" + refresh +
           "&response_type=cloud_iam&xnf_account=x%262"},
      {"UAA token", [&](auto& c) { return c.GetUAAToken(pair.AccessToken); },
       "access_token=" + QueryEscape(pair.AccessToken) +
           "&grant_type=urn%3Acorva%3Aparams%3Aoauth%3Agrant-type%3Aderive&response_type=uaa" + uaaFields},
      {"refresh linking accounts with a UAA token",
       [&](auto& c) -> Result<Token> {
         // This operation yields two tokens, while the loop below checks one. The IAM token is
         // only compared with the UAA token here, and the UAA token is passed on for the common
         // checks.
         auto both = c.RefreshTokenToLinkAccountsAndGetUAAToken(pair.RefreshToken, "a", "b");
         if (!both) return std::unexpected(both.error());
         EXPECT_NE(both->IAM.AccessToken, both->UAA.AccessToken);
         EXPECT_EQ(both->UAA.TokenType, "Bearer");
         return both->UAA;
       },
       "bss_account=a&grant_type=refresh_token&refresh_token=" + refresh + "&response_type=cloud_iam%2Cuaa" +
           uaaFields + "&xnf_account=b"},
  };
  const std::string basic =
      "Basic " + base::base64::Encode(std::string("zp:") + sdk::deploy_defaults::kIamClientSecret);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Kept in a named variable because the case's function takes a non-const reference, which
    // cannot bind to a temporary.
    auto client = Client();
    auto token = c.call(client);
    ASSERT_TRUE(token) << ErrorText(token.error());
    EXPECT_EQ(token->TokenType, "Bearer");
    EXPECT_FALSE(token->AccessToken.empty());
    EXPECT_FALSE(token->RefreshToken.empty());
    // Read only after the call has succeeded, so the record belongs to this case and not to the
    // login or the previous case.
    Value got = support::LastTokenRequest(*standin_);
    EXPECT_EQ(got["path"], "/identity/token");
    EXPECT_EQ(got["body"], c.body);
    EXPECT_EQ(got["headers"]["authorization"], basic);
    EXPECT_EQ(got["headers"]["content-type"], "application/x-www-form-urlencoded");
    EXPECT_EQ(got["headers"]["accept"], "application/json");
  }
}

TEST_F(IAMClientTest, DerivedUAATokenIsTheUAAServersOwn) {
  const Token pair = Login();
  // Passes the text form, token type included ("Bearer ..."), whereas the form test above passes
  // the bare access token; both have to be accepted.
  auto uaaToken = Client().GetUAAToken(pair.Text());
  ASSERT_TRUE(uaaToken) << ErrorText(uaaToken.error());
  // The UAA stand-in honours only refresh tokens of UAA tokens it issued.
  uaaRepository uaa({standin_->BaseURL() + "/uaa"}, rest::Client{});
  auto refreshed = uaa.RefreshToken(uaaToken->RefreshToken);
  EXPECT_TRUE(refreshed) << ErrorText(refreshed.error());
}

TEST_F(IAMClientTest, ClientSecretIsASettingTheEnvironmentOverrides) {
  EXPECT_EQ(IAMClientSecret(), sdk::deploy_defaults::kIamClientSecret);
  env_.Set("NIMBRA_IAM_CLIENT_SECRET", "qq");
  EXPECT_EQ(IAMClientSecret(), "qq");
  auto refused = Client().AuthenticateAPIKey("standin-apikey");
  EXPECT_EQ(support::LastTokenRequest(*standin_)["headers"]["authorization"], "Basic enA6cXE=");
  ASSERT_FALSE(refused);
  const auto* server = std::get_if<ServerError>(&refused.error());
  ASSERT_NE(server, nullptr) << ErrorText(refused.error());
  EXPECT_EQ(server->StatusCode, 401);
  EXPECT_EQ(server->ErrorCode, "ZPNIM0101E");
  EXPECT_EQ(ErrorText(refused.error()).find("qq"), std::string::npos);
}

TEST_F(IAMClientTest, RefusalsComeBackTyped) {
  // Both calls are refused by the server, yet they come back as different types: a bad refresh
  // token as InvalidTokenError, a bad API key as the general ServerError with status and code.
  auto expired = Client().RefreshToken("never-issued");
  ASSERT_FALSE(expired);
  ASSERT_TRUE(std::holds_alternative<InvalidTokenError>(expired.error())) << ErrorText(expired.error());
  EXPECT_EQ(ErrorText(expired.error()), "Invalid token: The refresh token is not valid.");

  auto wrongKey = Client().AuthenticateAPIKey("wrong");
  ASSERT_FALSE(wrongKey);
  ASSERT_TRUE(std::holds_alternative<ServerError>(wrongKey.error()));
  EXPECT_EQ(ErrorText(wrongKey.error()),
            "Remote server error. Status code: 400, error code: ZPNIM0602E, message: The API key is not valid.");
}

// Answers of a server the stand-in does not imitate.
TEST(IAMClient, AnswersWithoutUsableTokens) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;
    // Whether the error still exposes the server's answer. Only the 500 does; the 200 answers fail
    // while being interpreted and carry no error response.
    bool errorResponse;
  };
  const Case kCases[] = {
      {"a non-JSON 500 stays the REST error", 500, "<html>oops</html>",
       "Error response from server. Status code: 500; message: <html>oops</html>", true},
      {"a success without an access token is not a token", 200, R"({"token_type":"Bearer"})",
       "the token service's answer holds no access token", false},
      {"a member of the wrong type", 200, R"({"access_token":7})",
       "the token service's answer has a \"access_token\" that is not a text", false},
      {"an empty success", 200, "", "empty response body", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    support::TestHttpServer server;
    // The handler refers to the current case, which outlives the server because both belong to the
    // same loop pass. JSON bodies are also sent as text/plain, so parsing must not depend on the
    // content type.
    server.Handle("POST", "/identity/token", [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
      res.status = c.status;
      res.SetContent(c.body, "text/plain");
    });
    server.Start();
    iamAuthRepository client({server.URL("/identity/token")}, rest::Client{});
    auto r = client.RefreshToken("r");
    ASSERT_FALSE(r);
    ASSERT_TRUE(std::holds_alternative<rest::Error>(r.error()));
    const auto& e = std::get<rest::Error>(r.error());
    EXPECT_EQ(e.text(), c.error);
    EXPECT_EQ(e.AsErrorResponse() != nullptr, c.errorResponse);
  }
}

// Translation depends on the errorCode in the body. A text code gives a typed error whose message
// is errorDetails, or errorMessage if the details are missing or empty; without a text code the
// REST error passes through.
TEST(IAMClient, ErrorDocumentTranslation) {
  struct Case {
    const char* name;
    std::string body;
    std::string text;  // empty: the REST error unchanged
  };
  const Case kCases[] = {
      {"invalid token, empty details: the message",
       R"({"errorCode":"ZPNIM0407E","errorMessage":"m","errorDetails":""})", "Invalid token: m"},
      {"invalid token with details", R"({"errorCode":"ZPNIM0407E","errorMessage":"m","errorDetails":"d"})",
       "Invalid token: d"},
      {"other code", R"({"errorCode":"ZPNIM0100E","errorMessage":"m","errorDetails":"d"})",
       "Remote server error. Status code: 403, error code: ZPNIM0100E, message: d"},
      {"other code without details", R"({"errorCode":"ZPNIM0100E","errorMessage":"m"})",
       "Remote server error. Status code: 403, error code: ZPNIM0100E, message: m"},
      {"no code", R"({"errorMessage":"m"})", ""},
      {"a code that is not a text", R"({"errorCode":1})", ""},
      {"not JSON", "Forbidden", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The status is 403 throughout, and it reappears in the text of the ServerError cases.
    rest::Error in(rest::ErrorResponse{403, c.body});
    TokenError out = TranslateIAMError(in);
    if (c.text.empty()) {
      ASSERT_TRUE(std::holds_alternative<rest::Error>(out));
      EXPECT_EQ(ErrorText(out), in.text());
    } else {
      EXPECT_EQ(ErrorText(out), c.text);
    }
  }
  // An error that holds no server response has no document to translate, so it stays a REST error.
  EXPECT_TRUE(std::holds_alternative<rest::Error>(TranslateIAMError(rest::Error(base::Error("refused")))));
}

}  // namespace
}  // namespace sdk::authentication
