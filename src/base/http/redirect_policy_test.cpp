#include "base/http/redirect_policy.h"

#include <gtest/gtest.h>

namespace base::http {
namespace {

url::URL U(std::string_view raw) {
  auto u = url::Parse(raw);
  EXPECT_TRUE(u) << raw;
  return u ? *u : url::URL{};
}

// One redirect of a chain that started at `from` (the first request), the rule every transport
// follows. `refusal` is a piece of the error text; empty when the redirect is followed.
TEST(RedirectPolicy, Table) {
  struct Case {
    const char* from;
    const char* method;
    bool body;
    int status;
    const char* to;
    const char* refusal;
    const char* method2;  // the method of the next hop
    bool body2, authorization2;
  } cases[] = {
      // Same origin: 301, 302, 303 make a GET without body, 307 and 308 keep both.
      {"https://api.example.com/a", "POST", true, 302, "https://api.example.com/b", "", "GET", false, true},
      {"https://api.example.com/a", "PUT", true, 303, "https://api.example.com/b", "", "GET", false, true},
      {"https://api.example.com/a", "HEAD", false, 301, "https://api.example.com/b", "", "HEAD", false, true},
      {"https://api.example.com/a", "POST", true, 307, "https://api.example.com/b", "", "POST", true, true},
      {"https://api.example.com/a", "PUT", true, 308, "https://API.Example.com.:443/b", "", "PUT", true, true},
      // https to http is refused whatever the host, method and status.
      {"https://api.example.com/a", "GET", false, 302, "http://api.example.com/a", "from https to http", "", false,
       false},
      {"https://api.example.com/a", "POST", true, 307, "http://api.example.com/a", "from https to http", "", false,
       false},
      {"https://127.0.0.1:8443/a", "GET", false, 301, "http://127.0.0.1:8443/a", "from https to http", "", false,
       false},
      // A body never goes to another origin with 307 or 308: host, subdomain, port or scheme.
      {"https://api.example.com/token", "POST", true, 307, "https://evil.example/token",
       "refused a 307 redirect to another origin (https://evil.example:443)", "", false, false},
      {"https://example.com/token", "POST", true, 308, "https://api.example.com/token",
       "refused a 308 redirect to another origin (https://api.example.com:443)", "", false, false},
      {"http://127.0.0.1:8080/x", "PUT", true, 308, "http://127.0.0.1:8081/x",
       "refused a 308 redirect to another origin (http://127.0.0.1:8081)", "", false, false},
      {"http://example.com/x", "POST", true, 307, "https://example.com/x",
       "refused a 307 redirect to another origin (https://example.com:443)", "", false, false},
      {"http://[::1]:80/x", "POST", true, 307, "http://[::2]/x", "another origin (http://[::2]:80)", "", false, false},
      // Without a body, or when the method turns into a GET, another origin is allowed, but the
      // Authorization header stays behind.
      {"https://api.example.com/a", "GET", false, 307, "https://evil.example/a", "", "GET", false, false},
      {"https://api.example.com/a", "POST", false, 308, "https://evil.example/a", "", "POST", false, false},
      {"https://api.example.com/a", "POST", true, 303, "https://evil.example/a", "", "GET", false, false},
      // Authorization: the first host or a subdomain, same scheme, same port.
      {"https://example.com/a", "GET", false, 302, "https://api.example.com/b", "", "GET", false, true},
      {"https://example.com/a", "GET", false, 302, "https://example.com:443/b", "", "GET", false, true},
      {"https://example.com/a", "GET", false, 302, "https://example.com:8443/b", "", "GET", false, false},
      {"https://api.example.com/a", "GET", false, 302, "https://example.com/b", "", "GET", false, false},
      {"https://example.com/a", "GET", false, 302, "https://badexample.com/b", "", "GET", false, false},
      {"http://example.com/a", "GET", false, 302, "https://example.com/b", "", "GET", false, false},
      {"http://127.0.0.1:9/a", "GET", false, 302, "http://localhost:9/a", "", "GET", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.method + " " + std::to_string(c.status) + " -> " + c.to);
    const url::URL first = U(c.from);
    auto next = FollowRedirect(first, FirstHop(first, c.method, c.body), c.status, U(c.to));
    if (*c.refusal) {
      ASSERT_FALSE(next);
      EXPECT_NE(next.error().text.find(c.refusal), std::string::npos) << next.error().text;
      continue;
    }
    ASSERT_TRUE(next) << next.error().text;
    EXPECT_EQ(next->url.String(), U(c.to).String());
    EXPECT_EQ(next->method, c.method2);
    EXPECT_EQ(next->withBody, c.body2);
    EXPECT_EQ(next->sendAuthorization, c.authorization2);
  }
}

// Over a chain: a header dropped once stays dropped, and the downgrade rule looks at the hop that
// redirects, not only the first request.
TEST(RedirectPolicy, ChainKeepsWhatItDropped) {
  const url::URL first = U("http://example.com/a");
  auto away = FollowRedirect(first, FirstHop(first, "GET", false), 302, U("https://other.example/b"));
  ASSERT_TRUE(away) << away.error().text;
  EXPECT_FALSE(away->sendAuthorization);
  auto back = FollowRedirect(first, *away, 302, U("https://example.com/c"));
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_FALSE(back->sendAuthorization);
  auto down = FollowRedirect(first, *back, 302, U("http://example.com/d"));
  ASSERT_FALSE(down);
  EXPECT_NE(down.error().text.find("from https to http"), std::string::npos) << down.error().text;
}

TEST(SameHostOrSubdomain, Table) {
  struct Case {
    const char* host;
    const char* base;
    bool want;
  } cases[] = {
      {"example.com", "example.com", true},
      {"API.Example.com", "example.com", true},
      {"a.b.example.com", "example.com", true},
      {"example.com.", "example.com", true},
      {"badexample.com", "example.com", false},
      {"example.com", "api.example.com", false},
      {"localhost", "127.0.0.1", false},
      {"1.127.0.0.1", "127.0.0.1", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"::1", "::1", true},
      {"", "example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameHostOrSubdomain(c.host, c.base), c.want) << c.host << " vs " << c.base;
}

}  // namespace
}  // namespace base::http
