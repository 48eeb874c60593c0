#include "plugin/commands/record_url.h"

#include <gtest/gtest.h>

namespace ovra::commands {
namespace {

// What arrives on the wire for the gate path, the one that holds every kind of inserted value.
std::string GatePath(const std::string& base, const std::string& toolchain, const std::string& app,
                     const std::string& build, const std::string& policy) {
  auto u = base::url::Parse(base);
  EXPECT_TRUE(u) << base;
  return AppendPath(*u, "/api/v5" + ArtifactPath(toolchain, app) + "/" + RecordSegment(build) + "/policies/" +
                            PlainSegment(policy) + "/decisions");
}

TEST(RecordURL, EncodingsOfInsertedValues) {
  struct Case {
    std::string base, toolchain, app, build, policy, want;
  } cases[] = {
      {"http://h", "tc-1", "app", "42", "pol",
       "http://h/api/v5/toolchainids/tc-1/buildartifacts/app/builds/42/policies/pol/decisions"},
      // Segment-escaped values are encoded twice, inserted ones once.
      {"http://h", "tc", "My App", "1.0 beta", "my policy",
       "http://h/api/v5/toolchainids/tc/buildartifacts/My%2520App/builds/1.0%2520beta/policies/my%20policy/decisions"},
      {"http://h", "tc", "a-b_c.d~e", "7", "p",
       "http://h/api/v5/toolchainids/tc/buildartifacts/a-b_c.d~e/builds/7/policies/p/decisions"},
      // Values that would change the path's structure cannot.
      {"http://h", "a/b", "x/y", "1", "../admin",
       "http://h/api/v5/toolchainids/a%252Fb/buildartifacts/x%252Fy/builds/1/policies/..%252Fadmin/decisions"},
      {"http://h", "..", "a", "1", ".",
       "http://h/api/v5/toolchainids/%252E%252E/buildartifacts/a/builds/1/policies/%252E/decisions"},
      // Whole dot segments of the application and the build are encoded like every other value.
      {"http://h", "t", "..", "..", "p",
       "http://h/api/v5/toolchainids/t/buildartifacts/%252E%252E/builds/%252E%252E/policies/p/decisions"},
      {"http://h", "t", ".", ".", "p",
       "http://h/api/v5/toolchainids/t/buildartifacts/%252E/builds/%252E/policies/p/decisions"},
      {"http://h", "t", "...", "..a", "p",
       "http://h/api/v5/toolchainids/t/buildartifacts/.../builds/..a/policies/p/decisions"},
      {"http://h", "t?x#y", "a?b", "1", "p?q",
       "http://h/api/v5/toolchainids/t%3Fx%23y/buildartifacts/a%253Fb/builds/1/policies/p%3Fq/decisions"},
      {"http://h", "100%", "a", "1", "50%",
       "http://h/api/v5/toolchainids/100%25/buildartifacts/a/builds/1/policies/50%25/decisions"},
      // The base path and query are kept; a trailing slash gives two slashes.
      {"https://h:8/gate/?x=1", "t", "a", "1", "p",
       "https://h:8/gate//api/v5/toolchainids/t/buildartifacts/a/builds/1/policies/p/decisions?x=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(GatePath(c.base, c.toolchain, c.app, c.build, c.policy), c.want) << c.toolchain;
}

TEST(RecordURL, PlainSegmentLeavesOrdinaryValues) {
  for (const char* v : {"", "abc", "a.b", "...", ".a", "a b", "%2F"}) EXPECT_EQ(PlainSegment(v), v);
  EXPECT_EQ(PlainSegment("/"), "%2F");
  EXPECT_EQ(PlainSegment("a//b"), "a%2F%2Fb");
}

}  // namespace
}  // namespace ovra::commands
