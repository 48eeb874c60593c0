// The host's own files among the result files a wildcard selects. The host keeps the user's
// tokens in its configuration directory; a result pattern that happens to select one of those
// files (or a link to one) must not upload it as a test record.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ovra::commands {

class HostFiles {
 public:
  // The host's files as the configuration directory (sdk::configuration::ConfigDir) holds them now.
  static HostFiles Find();
  // The same for the configuration directory `configDir` (tests).
  static HostFiles In(const std::string& configDir);

  // When `path` (after following every link) is one of the host's files, the resolved path, so
  // the caller can name it (on Windows, a file in the directory is named below the directory as
  // it was given, joined as base::JoinPath joins); nothing otherwise, and nothing when `path` cannot be resolved (the
  // read that follows reports that). The host's files: config.json, every hidden entry directly
  // in the directory (the temporary and lock files of the host's saves), and everything below .cf
  // and plugins; also any other name of one of the files that hold tokens (a hard link).
  std::optional<std::string> Owner(const std::string& path) const;

 private:
  std::string dir_;                      // the directory with every link resolved; empty when missing
  std::vector<std::string> tokenFiles_;  // the files that hold tokens, for hard links
  // Windows: the directory as it was given, which names the host's files in messages (the
  // system's own spelling of a path may differ from the user's: a drive for a POSIX path).
  std::string given_;
};

}  // namespace ovra::commands
