#include "base/url.h"

#include <gtest/gtest.h>

namespace base::url {
namespace {

TEST(Escape, Table) {
  struct Case {
    std::string in;
    std::string segment, query, path;
  } cases[] = {
      {"plain-Name_1.0~", "plain-Name_1.0~", "plain-Name_1.0~", "plain-Name_1.0~"},
      {"My App", "My%20App", "My+App", "My%20App"},
      {"a/b?c", "a%2Fb%3Fc", "a%2Fb%3Fc", "a/b%3Fc"},
      {";,", "%3B%2C", "%3B%2C", ";,"},
      {":@&=+$", ":@&=+$", "%3A%40%26%3D%2B%24", ":@&=+$"},
      {"100%", "100%25", "100%25", "100%25"},
      {"#[]\"<>\\^`{|}", "%23%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D", "%23%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D",
       "%23%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"\xc3\xa9\x01", "%C3%A9%01", "%C3%A9%01", "%C3%A9%01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathEscape(c.in), c.segment) << c.in;
    EXPECT_EQ(QueryEscape(c.in), c.query) << c.in;
    EXPECT_EQ(Escape(c.in, Encoding::Path), c.path) << c.in;
    EXPECT_EQ(*PathUnescape(c.segment), c.in);
    EXPECT_EQ(*QueryUnescape(c.query), c.in);
  }
  EXPECT_EQ(*QueryUnescape("a+b%2B"), "a b+");
  EXPECT_EQ(*PathUnescape("a+b"), "a+b");
  for (const char* bad : {"%", "%4", "%zz", "a%4g"}) {
    auto r = PathUnescape(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().text.starts_with("invalid URL escape \"%")) << r.error().text;
  }
}

// A whole dot segment is encoded; dots inside or beside other characters are left as PathEscape
// leaves them.
TEST(Escape, SegmentEscapeEncodesWholeDotSegments) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {".", "%2E"}, {"..", "%2E%2E"},   {"...", "..."}, {"..a", "..a"},         {"a.b", "a.b"},
      {"", ""},     {"../x", "..%2Fx"}, {". ", ".%20"}, {"My App", "My%20App"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SegmentEscape(c.in), c.want) << c.in;
    EXPECT_EQ(*PathUnescape(SegmentEscape(c.in)), c.in) << c.in;
  }
}

// The record paths: segments escaped once, then the whole path once more when written out.
TEST(URL, RecordPathIsEscapedTwiceForSegmentsOnceForTheRest) {
  auto u = Parse("https://dlms.example.com/dl%20ms?x=1");
  ASSERT_TRUE(u) << u.error().text;
  u->Path += "/v3/toolchainids/tc?1/buildartifacts/" + PathEscape("My App") + "/builds/" + PathEscape("1.0 beta") +
             "/policies/my policy/decisions";
  EXPECT_EQ(u->String(),
            "https://dlms.example.com/dl%20ms/v3/toolchainids/tc%3F1/buildartifacts/My%2520App/builds/1.0%2520beta"
            "/policies/my%20policy/decisions?x=1");
  // A trailing slash of the base stays, giving two slashes.
  auto slash = Parse("https://h/");
  slash->Path += "/v3";
  EXPECT_EQ(slash->String(), "https://h//v3");
}

TEST(URL, ParseKeepsTheParts) {
  auto u = Parse("HTTPS://user:p%40ss@Host.example.com:8443/a%2Fb/c?q=1&r=a+b#frag%20x");
  ASSERT_TRUE(u) << u.error().text;
  EXPECT_EQ(u->Scheme, "https");
  ASSERT_TRUE(u->User);
  EXPECT_EQ(u->User->username, "user");
  EXPECT_EQ(*u->User->password, "p@ss");
  EXPECT_EQ(u->Host, "Host.example.com:8443");
  EXPECT_EQ(u->Hostname(), "Host.example.com");
  EXPECT_EQ(u->Port(), "8443");
  EXPECT_EQ(u->Path, "/a/b/c");
  EXPECT_EQ(u->RawPath, "/a%2Fb/c");
  EXPECT_EQ(u->EscapedPath(), "/a%2Fb/c");  // the given encoding is kept while it matches Path
  EXPECT_EQ(u->RawQuery, "q=1&r=a+b");
  EXPECT_EQ(u->Fragment, "frag x");
  EXPECT_EQ(u->String(), "https://user:p%40ss@Host.example.com:8443/a%2Fb/c?q=1&r=a+b#frag%20x");

  auto v6 = Parse("http://[::1]:8080/x");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->Hostname(), "::1");
  EXPECT_EQ(v6->Port(), "8080");

  auto opaque = Parse("mailto:someone@example.com");
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->Opaque, "someone@example.com");
  EXPECT_EQ(opaque->String(), "mailto:someone@example.com");

  auto empty = Parse("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->String(), "");

  auto force = Parse("http://h/p?");
  ASSERT_TRUE(force);
  EXPECT_TRUE(force->ForceQuery);
  EXPECT_EQ(force->String(), "http://h/p?");
}

TEST(URL, ParseErrors) {
  struct Case {
    const char* in;
    const char* error;
  } cases[] = {
      {"::x", "parse \"::x\": missing protocol scheme"},
      {"http://a b/", "parse \"http://a b/\": invalid character \" \" in host name"},
      {"http://h:8x/", "parse \"http://h:8x/\": invalid port \":8x\" after host"},
      {"http://h/%zz", "parse \"http://h/%zz\": invalid URL escape \"%zz\""},
      {"http://h/\n", "parse \"http://h/\\n\": invalid control character in URL"},
      {"a:b/c", nullptr},  // a scheme "a" with an opaque part: fine
      {"1a:b", "parse \"1a:b\": first path segment in URL cannot contain colon"},
      {"http://[::1/", "parse \"http://[::1/\": missing ']' in host"},
      {"http://h%41/", "parse \"http://h%41/\": invalid URL escape \"%41\""},
  };
  for (const auto& c : cases) {
    auto u = Parse(c.in);
    if (!c.error) {
      EXPECT_TRUE(u) << c.in;
      continue;
    }
    ASSERT_FALSE(u) << c.in;
    EXPECT_EQ(u.error().text, c.error);
  }
}

TEST(Query, ParseAndEncodeSorted) {
  auto q = ParseQuery("b=2&a=1&a=%31+x&c");
  ASSERT_TRUE(q);
  EXPECT_EQ((*q)["a"], (std::vector<std::string>{"1", "1 x"}));
  EXPECT_EQ((*q)["c"], (std::vector<std::string>{""}));
  (*q)["lifecycle_stage_names"] = {"sonar qube&more"};
  EXPECT_EQ(EncodeQuery(*q), "a=1&a=1+x&b=2&c=&lifecycle_stage_names=sonar+qube%26more");

  Values partial;
  auto bad = ParseQueryInto("a=1;b=2&c=%zz&d=4", partial);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "invalid semicolon separator in query");
  EXPECT_EQ(EncodeQuery(partial), "d=4");
  EXPECT_EQ(EncodeQuery({}), "");
}

TEST(HTTPRules, RedirectLocationResolvesAgainstTheAnsweringURL) {
  auto from = Parse("https://api.example.com:8443/v1/items/list?page=2");
  ASSERT_TRUE(from);
  struct Case {
    const char* location;
    const char* want;
  } cases[] = {
      {"http://other.example/x?y=1", "http://other.example/x?y=1"},
      {"//cdn.example/a", "https://cdn.example/a"},
      {"/root", "https://api.example.com:8443/root"},
      {"next", "https://api.example.com:8443/v1/items/next"},
      {"../up?q=a%20b", "https://api.example.com:8443/v1/up?q=a%20b"},
      {"?page=3", "https://api.example.com:8443/v1/items/list?page=3"},
      {"./same/../x", "https://api.example.com:8443/v1/items/x"},
  };
  for (const auto& c : cases) {
    auto got = ResolveLocation(*from, c.location);
    ASSERT_TRUE(got) << c.location << ": " << got.error().text;
    EXPECT_EQ(*got, c.want) << c.location;
  }
}

}  // namespace
}  // namespace base::url
