// Host configuration paths on Windows: "\" and "/" both separate, a drive is a root, and a path
// keeps the separator it was typed with.
#include <gtest/gtest.h>

#include <string>

#include "base/path.h"
#include "base/platform/env.h"
#include "sdk/configuration/host_paths.h"

namespace sdk::configuration {
namespace {

using base::CleanPath;
using base::JoinPath;

TEST(WindowsConfigPath, JoinAndCleanTable) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {JoinPath({"C:\\Users\\ana", ".nimbra", "config.json"}), "C:\\Users\\ana\\.nimbra\\config.json"},
      {JoinPath({"C:\\Users\\ana\\", ".nimbra"}), "C:\\Users\\ana\\.nimbra"},
      {JoinPath({"C:", ".nimbra"}), "C:\\.nimbra"},
      {JoinPath({"D:/ci/work", ".cf", "config.json"}), "D:/ci/work/.cf/config.json"},  // typed with "/"
      {JoinPath({"/tmp/x", "config.json"}), "/tmp/x/config.json"},                     // a root on the current drive
      {JoinPath({"home", "plugins"}), "home\\plugins"},
      {CleanPath("C:\\a\\..\\..\\b\\."), "C:\\b"},  // ".." stops at the drive
      {CleanPath("c:/a//b/"), "c:/a/b"},
      {CleanPath("\\\\server\\share\\dir\\.\\x"), "\\\\server\\share\\dir\\x"},
      {CleanPath("a\\..\\..\\b"), "..\\b"},
      {CleanPath(""), "."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(WindowsConfigPath, HomeFromDriveAndPathThenProfile) {
  struct Restore {
    std::string name;
    std::string value = base::platform::GetEnv(name).value_or("");
    ~Restore() { (void)base::platform::SetEnv(name, value); }
  } drive{"HOMEDRIVE"}, path{"HOMEPATH"}, profile{"USERPROFILE"};
  ASSERT_TRUE(base::platform::SetEnv("HOMEDRIVE", "C:"));
  ASSERT_TRUE(base::platform::SetEnv("HOMEPATH", "\\Users\\ana"));
  ASSERT_TRUE(base::platform::SetEnv("USERPROFILE", "D:\\profiles\\ana"));
  EXPECT_EQ(UserHomeDir(), "C:\\Users\\ana");
  EXPECT_EQ(JoinPath({UserHomeDir(), ".nimbra", "config.json"}), "C:\\Users\\ana\\.nimbra\\config.json");
  ASSERT_TRUE(base::platform::SetEnv("HOMEDRIVE", ""));
  ASSERT_TRUE(base::platform::SetEnv("HOMEPATH", ""));
  EXPECT_EQ(UserHomeDir(), "D:\\profiles\\ana");
}

}  // namespace
}  // namespace sdk::configuration
