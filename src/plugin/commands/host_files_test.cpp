#include "plugin/commands/host_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/files.h"

namespace ovra::commands {
namespace {

namespace fs = std::filesystem;

TEST(HostFiles, TheHostsFilesAndEveryNameForThem) {
  if (!support::kSymbolicLinks)
    GTEST_SKIP() << support::kNoSymbolicLinks << "; host_files_windows_test.cpp covers Windows";
  support::TempDir tmp;
  const std::string config = tmp.Write("home/.nimbra/config.json", "{}");
  tmp.Write("home/.nimbra/.cf/config.json", "{}");
  tmp.Write("home/.nimbra/plugins/ovra/config.json", "{}");
  tmp.Write("home/.nimbra/.config.json.tmp-ab12cd", "{}");
  tmp.Write("home/.nimbra/results.json", "{}");
  tmp.Write("work/results.json", "{}");
  const std::string dir = tmp.str("home/.nimbra");
  const std::string work = tmp.str("work");
  fs::create_symlink(config, work + "/leak.json");
  fs::create_symlink("../home/.nimbra/.cf/config.json", work + "/cf.json");
  fs::create_symlink("leak.json", work + "/leak2.json");
  fs::create_hard_link(config, work + "/hard.json");
  fs::create_directory_symlink(tmp.str("home"), work + "/home");
  // The directory itself reached through a link.
  fs::create_directory_symlink(dir, tmp.str("alias"));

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
