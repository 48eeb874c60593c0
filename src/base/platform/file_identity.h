// Which file a path names once every link is followed: the path the system itself gives that
// file, and the file's identity, shared by all of its names (hard links included). Defined in
// file_posix.cpp and file_windows.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "base/platform/file.h"

namespace base::platform {

struct ResolvedFile {
  // Absolute, every link followed: "/dir/file"; on Windows without the "\\?\" prefix,
  // "C:\dir\file", "\\server\share\dir\file". Two names of one directory resolve to the same
  // spelling, so a prefix of it is that directory.
  std::string path;
  // The device (POSIX) or the volume's serial number (Windows), and the file's index on it.
  uint64_t volume = 0;
  uint64_t index = 0;

  bool SameFileAs(const ResolvedFile& other) const { return volume == other.volume && index == other.index; }
  FileIdentity identity() const { return {volume, index}; }
};

// Follows every link of `path` (a file or a directory). Errors: the path cannot be opened.
FileResult<ResolvedFile> ResolveFile(const std::string& path);

// Whether the platform's file systems compare names ignoring letter case (Windows).
bool FileNamesIgnoreCase();

// Whether the system's spelling of a resolved path may differ from the user's for the same
// directory (Windows: a drive letter for a path given without one), so that messages name a file
// below a directory as the user gave that directory rather than as ResolveFile spells it.
bool NameBelowTheGivenDirectory();

}  // namespace base::platform
