// The token record's text form and the passing on of token errors as base::Error with their kinds.
#include "sdk/authentication/token.h"

#include <gtest/gtest.h>

#include "base/http/client.h"

namespace sdk::authentication {
namespace {

TEST(Token, ToErrorKeepsTheKindOfATypedErrorAndTheAnswerOfARefusal) {
  const ServerError server{500, "E1", "down"};
  const base::http::Response page{.status = 503, .body = "<h1>maintenance</h1>", .bodyComplete = true, .headers = {}};
  const base::http::Response cut{.status = 500, .body = "{\"errorCo", .bodyComplete = false, .headers = {}};
  const struct {
    TokenError in;
    const base::ErrorKind* kind;
    int status;
    std::string body;
  } cases[] = {
      {InvalidTokenError{"d"}, &kInvalidTokenKind, 0, ""},
      {InvalidGrantTypeError{"d"}, &kInvalidGrantTypeKind, 0, ""},
      {server, &kServerErrorKind, 500, ""},
      {rest::Error(base::Error("bad method")), nullptr, 0, ""},
      {rest::Error::Transport(base::Error("POST \"http://x/\": connection refused")), &kTransportErrorKind, 0, ""},
      {rest::Error(rest::ErrorResponse{page.status, page.body}, page), &kErrorResponseKind, 503, page.body},
      {rest::Error(base::Error("Error reading response: unexpected EOF"), cut), &kErrorResponseKind, 500, cut.body},
      {rest::ErrEmptyResponseBody(), &rest::kEmptyResponseBodyKind, 0, ""},
  };
  for (const auto& c : cases) {
    TokenServiceError out = ToError(c.in);
    EXPECT_EQ(out.text, ErrorText(c.in));
    EXPECT_EQ(out.kind, c.kind) << out.text;
    EXPECT_EQ(out.StatusCode, c.status) << out.text;
    EXPECT_EQ(out.Body, c.body) << out.text;
  }
}

TEST(Token, TextFormTrimsUnicodeWhiteSpace) {
  const struct {
    Token token;
    std::string text;
  } cases[] = {
      {{"abc", "r", "Bearer"}, "Bearer abc"},
      {{"abc", "r", ""}, "abc"},
      {{"", "r", "bearer"}, "bearer"},
      {{"abc\u00a0", "r", "Bearer"}, "Bearer abc"},          // a no-break space pasted after the token
      {{"abc\u2003\n", "r", "\u3000Bearer"}, "Bearer abc"},  // em space, ideographic space
      {{"a\u00a0c", "r", "Bearer"}, "Bearer a\u00a0c"},      // inside the token it stays
      {{"abc\xc2", "r", "Bearer"}, "Bearer abc\xc2"},        // a cut sequence is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(c.token.Text(), c.text) << c.token.AccessToken;
}

}  // namespace
}  // namespace sdk::authentication
