#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "plugin/commands/host_files.h"

namespace ovra::commands {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "{}";
}

// The host's files found through their final paths and file identities; a file inside the
// directory is named below the directory as it was given, with the separator used there.
TEST(HostFilesWindows, TheHostsFilesAndEveryNameForThem) {
  const fs::path root = fs::temp_directory_path() / ("ovra-host-" + std::to_string(reinterpret_cast<uintptr_t>(&root)));
  fs::remove_all(root);
  const fs::path dir = root / "home" / ".nimbra";
  for (const char* rel :
       {"config.json", ".cf/config.json", "plugins/ovra/config.json", ".config.json.tmp-ab12cd", "results.json"})
    Touch(dir / rel);
  Touch(root / "work" / "results.json");
  fs::create_hard_link(dir / "config.json", root / "work" / "hard.json");
  fs::create_hard_link(dir / "config.json", dir / "copy.json");

  // Given with forward slashes, as a POSIX-style setting would be.
  std::string given = root.string();
  for (char& c : given) c = c == '\\' ? '/' : c;
  given += "/home/.nimbra/";
  const HostFiles host = HostFiles::In(given);
  const std::string named = given.substr(0, given.size() - 1);
  struct Case {
    fs::path path;
    std::string owner;  // empty: may be uploaded
  } cases[] = {
      {dir / "config.json", named + "/config.json"},
      {root / "home" / ".." / "home" / ".nimbra" / "CONFIG.JSON", named + "/config.json"},
      {dir / ".cf" / "config.json", named + "/.cf/config.json"},
      {dir / "plugins" / "ovra" / "config.json", named + "/plugins/ovra/config.json"},
      {dir / ".config.json.tmp-ab12cd", named + "/.config.json.tmp-ab12cd"},
      {dir / "copy.json", named + "/copy.json"},  // a hard link inside: named there
      // Results beside the host's files, elsewhere, or missing: not the host's.
      {dir / "results.json", ""},
      {root / "work" / "results.json", ""},
      {root / "work" / "missing.json", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host.Owner(c.path.string()).value_or(""), c.owner) << c.path.string();
  }
  // A hard link outside the directory is named by its own final path.
  auto hard = host.Owner((root / "work" / "hard.json").string());
  ASSERT_TRUE(hard);
  EXPECT_TRUE(hard->ends_with("\\work\\hard.json")) << *hard;
  EXPECT_FALSE(hard->starts_with("\\\\?\\")) << *hard;
  EXPECT_EQ(hard->find('/'), std::string::npos) << *hard;

  // No configuration directory: nothing belongs to the host.
  EXPECT_FALSE(HostFiles::In((root / "none").string()).Owner((dir / "config.json").string()));
  fs::remove_all(root);
}

// The check on an opened file goes by the file's identity (volume serial number and file index):
// config.json, once open, is the host's whatever name the check is given, also when the host has
// saved it anew since its files were found; a harmless file is not.
TEST(HostFilesWindows, TheOpenedFileIsCheckedByItsIdentity) {
  const fs::path root =
      fs::temp_directory_path() / ("ovra-opened-" + std::to_string(reinterpret_cast<uintptr_t>(&root)));
  fs::remove_all(root);
  const fs::path dir = root / "home" / ".nimbra";
  Touch(dir / "config.json");
  Touch(dir / ".cf" / "config.json");
  Touch(root / "work" / "harmless.json");
  std::string given = root.string();
  for (char& c : given) c = c == '\\' ? '/' : c;
  given += "/home/.nimbra";
  const HostFiles host = HostFiles::In(given);
  const std::string harmless = (root / "work" / "harmless.json").string();

  auto ownerOfOpened = [&](const fs::path& opened) {
    auto file = base::platform::InputFile::Open(opened.string());
    EXPECT_TRUE(file) << opened.string();
    auto id = file->Identity();
    EXPECT_TRUE(id) << opened.string();
    return host.Owner(harmless, *id).value_or("");
  };
  EXPECT_EQ(ownerOfOpened(dir / "config.json"), given + "/config.json");
  EXPECT_EQ(ownerOfOpened(dir / ".cf" / "config.json"), given + "/.cf/config.json");
  EXPECT_EQ(ownerOfOpened(root / "work" / "harmless.json"), "");

  Touch(dir / ".config.json.tmp-new");
  fs::rename(dir / ".config.json.tmp-new", dir / "config.json");
  EXPECT_EQ(ownerOfOpened(dir / "config.json"), given + "/config.json");
  fs::remove_all(root);
}

}  // namespace
}  // namespace ovra::commands
