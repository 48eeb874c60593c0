// The process entry as the host sees it: arguments in, bytes on the standard streams and an exit
// status out. Needs build/ovra (built by the default target).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plugin/ovra_plugin.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs build/ovra with `args` in an empty environment whose home and configuration directories do
// not exist, so any attempt to read the host's configuration would find nothing.
Outcome RunOvra(const std::string& args) {
  fs::path binary = fs::path(OVRA_BUILD_DIR) / "ovra";
  EXPECT_TRUE(fs::exists(binary)) << binary << " missing: build the ovra target first";
  support::TempDir tmp;
  const fs::path& dir = tmp.path();
  std::string command = "env -i HOME=/nonexistent/home NIMBRA_CONFIG_HOME=/nonexistent/config '" + binary.string() +
                        "' " + args + " >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
  int raw = std::system(command.c_str());
  Outcome o;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = support::ReadFile(dir / "out");
  o.err = support::ReadFile(dir / "err");
  return o;
}

TEST(Main, SendMetadataWritesOnlyTheDocument) {
  ovra::OvraPlugin plugin;
  std::string expected;
  sdk::plugin::StartWithArgs(
      plugin, {"SendMetadata"}, [&](std::string_view doc) { expected = doc; },
      [](sdk::plugin::Plugin&, const std::vector<std::string>&) {});
  Outcome o = RunOvra("SendMetadata");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, expected);
  ASSERT_FALSE(o.out.empty());
  EXPECT_NE(o.out.back(), '\n');
  EXPECT_EQ(o.err, "");
}

TEST(Main, AnythingElseIsACommandRunNotAHandshake) {
  for (const char* args : {"sendmetadata", "SendMetadata extra", "", "publishbuildrecord --branch main"}) {
    SCOPED_TRACE(args);
    Outcome o = RunOvra(args);
    EXPECT_NE(o.status, 0);
    EXPECT_EQ(o.out.find("\"SDKVersion\""), std::string::npos) << o.out;
  }
}

}  // namespace
