// The host's own files among the result files a wildcard selects. The host keeps the user's
// tokens in its configuration directory; a result pattern that happens to select one of those
// files (or a link to one) must not upload it as a test record.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/platform/file.h"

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

  // The check on a file already open: when the file that `path` opened (`opened`, its identity)
  // is one of the host's files, the name to report it by. A name can be swapped between a check
  // and the open, the opened file cannot: it is compared by identity with the host's files as
  // they were found and with the token files as they are now (the host's saves replace them).
  // While `path` still names the opened file, the answer and the name are Owner(path)'s (a hard
  // link elsewhere of any host file is the host's too, named by its own path). Once the name has
  // moved on, a file the host made after it was found is caught only by the name, so a swapped
  // name that now points at the host's files is refused rather than let through.
  std::optional<std::string> Owner(const std::string& path, const base::platform::FileIdentity& opened) const;

 private:
  std::string dir_;                      // the directory with every link resolved; empty when missing
  std::vector<std::string> tokenFiles_;  // the files that hold tokens, for hard links
  // The host's file with the identity `opened`, found when the object was made or (with
  // `tokenFilesNow`) a token file as it is now: its name as Owner gives it; nothing otherwise.
  std::optional<std::string> KnownAs(const base::platform::FileIdentity& opened, bool tokenFilesNow) const;

  // Every host file found when the object was made, by identity, with the name Owner gives it.
  std::vector<std::pair<base::platform::FileIdentity, std::string>> known_;
  // Windows: the directory as it was given, which names the host's files in messages (the
  // system's own spelling of a path may differ from the user's: a drive for a POSIX path).
  std::string given_;
};

}  // namespace ovra::commands
