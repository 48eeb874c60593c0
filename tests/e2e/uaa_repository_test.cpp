#include "sdk/authentication/uaa_repository.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/url.h"
#include "sdk/authentication/iam_auth_repository.h"
#include "support/files.h"
#include "support/token_requests.h"
#include "support/token_service_test.h"

namespace sdk::authentication {
namespace {

using base::json::Value;
using base::url::QueryEscape;

using support::kStandInUser;

class UAAClientTest : public support::TokenServiceTest {
 protected:
  uaaRepository Client() const { return uaaRepository({standin_->BaseURL() + "/uaa"}, rest::Client{}); }
  // An IAM access token the stand-in issued, in the stored "<type> <token>" form.
  std::string IAMToken() const {
    iamAuthRepository iam({standin_->BaseURL() + "/identity/token"}, rest::Client{});
    auto t = iam.AuthenticatePassword(kStandInUser, "standin-password");
    // EXPECT rather than ASSERT, since ASSERT returns without a value and so does not compile in a
    // function with a result; after a failure the caller goes on with an empty token.
    EXPECT_TRUE(t) << (t ? "" : ErrorText(t.error()));
    return t ? t->Text() : "";
  }
};

TEST_F(UAAClientTest, EveryOperationSendsItsFormWithTheCfClient) {
  const std::string iamToken = IAMToken();
  auto first = Client().AuthenticatePassword(kStandInUser, "standin-password");
  ASSERT_TRUE(first) << ErrorText(first.error());
  // Form values travel escaped: the IAM token has a space between its type and the token, so its
  // raw text would not match the recorded body.
  const std::string user = QueryEscape(kStandInUser), iam = QueryEscape(iamToken);

  struct Case {
    const char* name;
    std::function<Result<Token>(uaaRepository&)> call;
    // Compared as one string, so order counts: fields come sorted by name, and scope is sent even
    // though it is empty.
    std::string body;
  };
  const Case kCases[] = {
      {"password", [](auto& c) { return c.AuthenticatePassword(kStandInUser, "standin-password"); },
       "grant_type=password&password=standin-password&scope=&username=" + user},
      {"password connecting IAM",
       [&](auto& c) { return c.AuthenticatePasswordAndConnectIAM(kStandInUser, "standin-password", iamToken); },
       "connect_to_iam_token=" + iam + "&grant_type=password&password=standin-password&scope=&username=" + user},
      {"passcode", [](auto& c) { return c.AuthenticateSSO("standin-passcode"); },
       "grant_type=password&passcode=standin-passcode&scope="},
      {"passcode connecting IAM", [&](auto& c) { return c.AuthenticateSSOAndConnectIAM("standin-passcode", iamToken); },
       "connect_to_iam_token=" + iam + "&grant_type=password&passcode=standin-passcode&scope="},
      {"API key", [](auto& c) { return c.AuthenticateAPIKey("standin-apikey"); },
       "grant_type=password&password=standin-apikey&scope=&username=apikey"},
      {"IAM token", [&](auto& c) { return c.AuthenticateWithIAMToken(iamToken); },
       "grant_type=iam_token&iam_token=" + iam + "&scope="},
      {"refresh", [&](auto& c) { return c.RefreshToken(first->RefreshToken); },
       "grant_type=refresh_token&refresh_token=" + QueryEscape(first->RefreshToken) + "&scope="},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A named client is needed because the calls take a non-const reference, which the temporary
    // from Client() cannot bind to.
    auto client = Client();
    auto token = c.call(client);
    ASSERT_TRUE(token) << ErrorText(token.error());
    EXPECT_EQ(token->TokenType, "bearer");
    EXPECT_FALSE(token->AccessToken.empty());
    EXPECT_FALSE(token->RefreshToken.empty());
    Value got = support::LastTokenRequest(*standin_);
    EXPECT_EQ(got["path"], "/uaa/oauth/token");
    EXPECT_EQ(got["body"], c.body);
    // The same header is expected in every case, including those given an IAM token, which goes in
    // the form instead.
    EXPECT_EQ(got["headers"]["authorization"], "Basic Y2Y6");
    EXPECT_EQ(got["headers"]["content-type"], "application/x-www-form-urlencoded");
  }
}

TEST_F(UAAClientTest, DisconnectSendsNoBodyAndTheGivenAuthorization) {
  auto token = Client().AuthenticateAPIKey("standin-apikey");
  ASSERT_TRUE(token) << ErrorText(token.error());
  ASSERT_TRUE(Client().DisconnectIAM(token->Text()));
  Value got = support::LastTokenRequest(*standin_);
  EXPECT_EQ(got["path"], "/uaa/oauth/token/disconnect");
  EXPECT_EQ(got["body"], "");
  // Here the caller's token text is the whole header, unlike the token requests above, which carry
  // the client's own credentials.
  EXPECT_EQ(got["headers"]["authorization"], token->Text());

  auto refused = Client().DisconnectIAM("bearer unknown");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(std::holds_alternative<ServerError>(refused.error())) << ErrorText(refused.error());
}

TEST_F(UAAClientTest, RefusalsComeBackTyped) {
  auto badPassword = Client().AuthenticatePassword(kStandInUser, "wrong");
  ASSERT_FALSE(badPassword);
  // The alternative is asserted before the text, so an error of another type with a similar
  // message does not pass.
  ASSERT_TRUE(std::holds_alternative<InvalidGrantTypeError>(badPassword.error())) << ErrorText(badPassword.error());
  EXPECT_EQ(ErrorText(badPassword.error()), "Invalid grant type: Bad credentials");

  // "invalid_token" with an underscore is not the server's rejected-token code.
  auto badIAM = Client().AuthenticateWithIAMToken("Bearer unknown");
  ASSERT_FALSE(badIAM);
  const auto* server = std::get_if<ServerError>(&badIAM.error());
  ASSERT_NE(server, nullptr) << ErrorText(badIAM.error());
  EXPECT_EQ(server->StatusCode, 401);
  EXPECT_EQ(server->ErrorCode, "invalid_token");
  EXPECT_EQ(ErrorText(badIAM.error()),
            "Remote server error. Status code: 401, error code: invalid_token, message: The IAM token is not valid");
}

// The status is 401 in every case, so the body alone decides the result: "invalid-token" gives
// "Invalid token: expired", while "invalid_token" stays a server error with its code and message.
TEST(UAAClient, ErrorDocumentTranslation) {
  struct Case {
    const char* name;
    std::string body;
    std::string text;  // empty: the REST error unchanged
  };
  const Case kCases[] = {
      {"rejected token", R"({"error":"invalid-token","error_description":"expired"})", "Invalid token: expired"},
      {"rejected grant", R"({"error":"invalid_grant","error_description":"bad"})", "Invalid grant type: bad"},
      {"underscore token code", R"({"error":"invalid_token","error_description":"d"})",
       "Remote server error. Status code: 401, error code: invalid_token, message: d"},
      {"empty code", R"({"error":"","error_description":"d"})", ""},
      {"not JSON", "Unauthorized", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    rest::Error in(rest::ErrorResponse{401, c.body});
    TokenError out = TranslateUAAError(in);
    if (c.text.empty()) {
      // An empty error code or a body that is not JSON must leave the REST error as it was, in
      // type and in text.
      ASSERT_TRUE(std::holds_alternative<rest::Error>(out));
      EXPECT_EQ(ErrorText(out), in.text());
    } else {
      EXPECT_EQ(ErrorText(out), c.text);
    }
  }
}

}  // namespace
}  // namespace sdk::authentication
