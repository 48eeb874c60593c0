#include "base/http/proxies.h"

#include <gtest/gtest.h>

#include <string>

namespace base::http::rules {
namespace {

// A proxy URL that cannot be used is named in the error without its user information, whatever
// is wrong with it; the password never shows.
TEST(HTTPRules, ProxyURLsAreReadAlikeAndShownWithoutTheirPassword) {
  struct Case {
    const char* proxy;
    const char* host;  // nullptr: refused with `error`
    const char* port;
    const char* error;
  } cases[] = {
      {"http://127.0.0.1:3128", "127.0.0.1", "3128", nullptr},
      {"proxy.example", "proxy.example", "1080", nullptr},
      {"http://user:s3cr3t@proxy.example:8080", "proxy.example", "8080", nullptr},
      {"http://[::1]:8080", "::1", "8080", nullptr},
      {"http://proxy.example:0008080", "proxy.example", "0008080", nullptr},
      {"http://user:s3cr3t@proxy.example:8080 ", nullptr, nullptr, "invalid proxy \"http://proxy.example:8080 \""},
      {"http://user:s3cr3t@proxy.example:8080\n", nullptr, nullptr, "invalid proxy \"http://proxy.example:8080\\n\""},
      {"http://user:s3cr3t@proxy.example:80x", nullptr, nullptr, "invalid proxy \"http://proxy.example:80x\""},
      {"http://user:s3%zzcr3t@proxy.example", nullptr, nullptr, "invalid proxy \"http://proxy.example\""},
      {"http://user:s3cr3t@[::1", nullptr, nullptr, "invalid proxy \"http://[::1\""},
      {"http://user:s3cr3t@", nullptr, nullptr, "invalid proxy \"http://\""},
      {"http://user:s3cr3t@:8080", nullptr, nullptr, "invalid proxy \"http://:8080\""},
      {"user:s3cr3t@proxy.example:99999", nullptr, nullptr, "invalid proxy \"proxy.example:99999\""},
      {"http://user:s3cr3t@proxy.example:65536", nullptr, nullptr, "invalid proxy \"http://proxy.example:65536\""},
      {"http://us@er:s3@cr3t@proxy.example:x", nullptr, nullptr, "invalid proxy \"http://proxy.example:x\""},
      {"ftp://user:s3cr3t@proxy.example", nullptr, nullptr,
       "unsupported proxy scheme \"ftp\": only http proxies are supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy);
    auto p = ParseProxy(c.proxy);
    if (c.host) {
      ASSERT_TRUE(p) << p.error().text;
      EXPECT_EQ(p->host, c.host);
      EXPECT_EQ(p->port, c.port);
      continue;
    }
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().text, c.error);
    EXPECT_EQ(p.error().text.find("s3"), std::string::npos);
  }
}

TEST(HTTPRules, NoProxyListTable) {
  struct Case {
    const char* host;
    const char* list;
    bool want;
  } cases[] = {
      {"api.example.com", "example.com", true},
      {"api.example.com", ".example.com", true},
      {"EXAMPLE.com", "example.COM", true},
      {"badexample.com", "example.com", false},
      {"example.com", "api.example.com", false},
      {"any.host", "*", true},
      {"b.test", "a.test, b.test", true},
      {"b.test", "a.test,,", false},
      {"10.0.0.1", "10.0.0.1", true},
      {"svc.internal.", "internal", true},
      {"svc.internal", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NoProxyMatches(c.host, c.list), c.want) << c.host << " in " << c.list;
}

// The forms NO_PROXY lists are written in: wildcard domains, a port, address blocks, "*".
TEST(HTTPRules, NoProxyFormsWithPortsAndAddressBlocks) {
  struct Case {
    const char* host;
    const char* port;
    const char* list;
    bool want;
  } cases[] = {
      {"api.example.com", "443", "*.example.com", true},
      {"example.com", "443", "*.example.com", true},
      {"badexample.com", "443", "*.example.com", false},
      {"api.example.com", "8443", "api.example.com:8443", true},
      {"api.example.com", "443", "api.example.com:8443", false},
      {"api.example.com", "8443", "*.example.com:08443", true},
      {"api.example.com", "", "api.example.com:443", false},
      {"api.example.com", "443", "api.example.com:", false},
      {"10.1.2.3", "80", "10.0.0.0/8", true},
      {"11.1.2.3", "80", "10.0.0.0/8", false},
      {"192.168.7.9", "80", "192.168.4.0/22", true},
      {"192.168.8.1", "80", "192.168.4.0/22", false},
      {"10.1.2.3", "80", "0.0.0.0/0", true},
      {"10.1.2.3", "80", "10.0.0.0/33", false},
      {"10.1.2.3", "80", "10.0.0.0/x", false},
      {"fd00::1", "443", "fd00::/8", true},
      {"fe00::1", "443", "fd00::/8", false},
      {"fd12:3456::1", "443", "fd12:3456::/32", true},
      {"fd12:3457::1", "443", "fd12:3456::/32", false},
      {"10.1.2.3", "80", "fd00::/8", false},
      {"internal.example", "80", "10.0.0.0/8", false},  // names are not looked up
      {"fd00::1", "8443", "[fd00::1]:8443", true},
      {"fd00::1", "443", "[fd00::1]:8443", false},
      {"fd00::1", "443", "[fd00::1]", true},
      {"fd00::1", "443", "fd00:0::1", true},
      {"any.host", "1", "*", true},
      {"b.test", "80", "a.test, *.b.test:80", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NoProxyMatches(c.host, c.list, c.port), c.want) << c.host << ":" << c.port << " in " << c.list;
}

}  // namespace
}  // namespace base::http::rules
