// Runs of the host stand-in (build/nimbra) over a throw-away configuration directory.
//
//   class MyTest : public ::testing::Test, public support::NimbraHome {};
//   support::RunResult r = Nimbra({"config", "--locale", "de_DE"});
//   support::ReadFile(MainFile());            // dir/config/config.json
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace support {

class NimbraHome {
 public:
  // dir/config, handed to every run as NIMBRA_CONFIG_HOME; made by the first run that saves.
  std::filesystem::path ConfigDir() const { return dir.path() / "config"; }
  std::filesystem::path MainFile() const { return ConfigDir() / "config.json"; }
  std::filesystem::path CFFile() const { return ConfigDir() / ".cf/config.json"; }

  // The options of a run of `prefix` (a wrapper such as strace, may be empty), build/nimbra and
  // `args`, with MinimalEnv plus `extraEnv` and NIMBRA_CONFIG_HOME, in `dir`.
  RunOptions NimbraRun(std::vector<std::string> args, std::map<std::string, std::string> extraEnv = {},
                       std::vector<std::string> prefix = {}) const;
  // Runs build/nimbra with `args`, feeding `stdinText`.
  RunResult Nimbra(std::vector<std::string> args, std::map<std::string, std::string> extraEnv = {},
                   std::string stdinText = "") const;

  TempDir dir;
};

}  // namespace support
