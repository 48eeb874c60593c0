#include "plugin/commands/host_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/files.h"

namespace ovra::commands {
namespace {

namespace fs = std::filesystem;

TEST(HostFiles, TheHostsFilesAndEveryNameForThem) {
  support::TempDir tmp;
  const std::string config = tmp.Write("home/.nimbra/config.json", "{}");
  tmp.Write("home/.nimbra/.cf/config.json", "{}");
  tmp.Write("home/.nimbra/plugins/ovra/config.json", "{}");
  tmp.Write("home/.nimbra/.config.json.tmp-ab12cd", "{}");
  tmp.Write("home/.nimbra/results.json", "{}");
  tmp.Write("work/results.json", "{}");
  const std::string dir = tmp.str("home/.nimbra");
  const std::string work = tmp.str("work");
  ASSERT_EQ(::symlink(config.c_str(), (work + "/leak.json").c_str()), 0);
  ASSERT_EQ(::symlink("../home/.nimbra/.cf/config.json", (work + "/cf.json").c_str()), 0);
  ASSERT_EQ(::symlink("leak.json", (work + "/leak2.json").c_str()), 0);
  ASSERT_EQ(::link(config.c_str(), (work + "/hard.json").c_str()), 0);
  ASSERT_EQ(::symlink(tmp.str("home").c_str(), (work + "/home").c_str()), 0);
  // The directory itself reached through a link.
  ASSERT_EQ(::symlink(dir.c_str(), tmp.str("alias").c_str()), 0);

  const HostFiles host = HostFiles::In(tmp.str("alias"));
  const std::string real = fs::canonical(dir).string();
  struct Case {
    std::string path;
    std::string owner;  // empty: may be uploaded
  } cases[] = {
      {config, real + "/config.json"},
      {work + "/leak.json", real + "/config.json"},
      {work + "/leak2.json", real + "/config.json"},
      {work + "/cf.json", real + "/.cf/config.json"},
      {work + "/hard.json", fs::canonical(work + "/hard.json").string()},
      {work + "/home/.nimbra/plugins/ovra/config.json", real + "/plugins/ovra/config.json"},
      {dir + "/.config.json.tmp-ab12cd", real + "/.config.json.tmp-ab12cd"},
      // Results kept beside the host's files, elsewhere, or missing: not the host's.
      {dir + "/results.json", ""},
      {work + "/results.json", ""},
      {work + "/missing.json", ""},
  };
  for (const auto& c : cases) {
    auto owner = host.Owner(c.path);
    EXPECT_EQ(owner.value_or(""), c.owner) << c.path;
  }
  // No configuration directory: nothing belongs to the host.
  EXPECT_FALSE(HostFiles::In(tmp.str("none")).Owner(config));
}

}  // namespace
}  // namespace ovra::commands
