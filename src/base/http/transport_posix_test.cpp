// The libcurl client's own cases; the contract every client keeps is in http_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/http/client.h"
#include "support/process.h"

namespace base::http {
namespace {

TEST(HTTPClient, MissingLibraryIsNamedInTheError) {
  Options options;
  options.library = "libcurl-missing-for-test.so.4";
  auto r = NewCurlClient(options)->Do(Request{"GET", "http://127.0.0.1:9/", {}, {}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("cannot load the HTTP library libcurl-missing-for-test.so.4"), std::string::npos)
      << r.error().text;
}

TEST(HTTPClient, PluginBinaryDoesNotLinkTheNetworkStack) {
  std::string ovra = support::BuildPath("ovra");
  if (!std::filesystem::exists(ovra)) GTEST_SKIP() << "build/ovra not built";
  support::RunResult r =
      support::Run({{"/usr/bin/readelf", "-d", ovra}, support::MinimalEnv(), "", "", std::chrono::seconds(60)});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out.find("libcurl"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("libssl"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace base::http
