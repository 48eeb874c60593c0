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

// The file a result name opened is checked, not what the name points to afterwards: a link swapped
// between the harmless file and config.json once let config.json through the check on its name.
TEST(HostFiles, TheOpenedFileIsCheckedNotItsName) {
  if (!support::kSymbolicLinks)
    GTEST_SKIP() << support::kNoSymbolicLinks << "; host_files_windows_test.cpp covers Windows";
  support::TempDir tmp;
  const std::string dir = tmp.str("home/.nimbra");
  const std::string config = tmp.Write("home/.nimbra/config.json", R"({"IAMToken":"old"})");
  const std::string temporary = tmp.Write("home/.nimbra/.config.json.tmp-ab12cd", "{}");
  const std::string cf = tmp.Write("home/.nimbra/.cf/config.json", "{}");
  const std::string harmless = tmp.Write("work/harmless.json", "{}");
  const std::string link = tmp.str("work/x.json");
  const std::string hard = tmp.str("work/hard.json");
  const std::string hardTemporary = tmp.str("work/hard-tmp.json");
  fs::create_hard_link(config, hard);
  fs::create_hard_link(temporary, hardTemporary);
  const HostFiles host = HostFiles::In(dir);
  const std::string real = fs::canonical(dir).string();

  // Points the result name at `target`, in one step, as a swapping attacker would.
  auto point = [&](const std::string& target) {
    const std::string next = link + ".next";
    fs::remove(next);
    fs::create_symlink(target, next);
    fs::rename(next, link);
  };
  auto identityThrough = [&](const std::string& target) {
    point(target);
    auto file = base::platform::InputFile::Open(link);
    EXPECT_TRUE(file);
    auto id = file->Identity();
    EXPECT_TRUE(id);
    return *id;
  };
  struct Case {
    std::string opened;   // what the name pointed to when it was opened
    std::string swapped;  // what it points to when the check is made
    std::string owner;    // empty: may be uploaded
  } cases[] = {
      {config, harmless, real + "/config.json"},
      {cf, harmless, real + "/.cf/config.json"},
      {temporary, harmless, real + "/.config.json.tmp-ab12cd"},
      {harmless, harmless, ""},
      // Hard links elsewhere, of a token file or of any other host file, named by their own path.
      {hard, hard, fs::canonical(hard).string()},
      {hardTemporary, hardTemporary, fs::canonical(hardTemporary).string()},
      // A harmless file opened while the name already points at the host's: refused by the name.
      {harmless, config, real + "/config.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened + " then " + c.swapped);
    const base::platform::FileIdentity opened = identityThrough(c.opened);
    point(c.swapped);
    EXPECT_EQ(host.Owner(link, opened).value_or(""), c.owner);
  }

  // The host saved config.json after the check began (a new file renamed over it): the new file is
  // known as a token file, even though it was not there when the host's files were found.
  const std::string saved = tmp.Write("home/.nimbra/.config.json.tmp-new", R"({"IAMToken":"new"})");
  fs::rename(saved, config);
  const base::platform::FileIdentity opened = identityThrough(config);
  point(harmless);
  EXPECT_EQ(host.Owner(link, opened).value_or(""), real + "/config.json");
}

}  // namespace
}  // namespace ovra::commands
