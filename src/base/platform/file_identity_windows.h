// Which file a path names on Windows once every link is followed: the path the system itself
// gives that file, and the file's identity, shared by all of its names (hard links included).
// Windows only; POSIX code has realpath and st_dev/st_ino for the same questions.
#pragma once

#include <cstdint>
#include <string>

#include "base/platform/file.h"

namespace base {

struct ResolvedFile {
  // Absolute, without the "\\?\" prefix: "C:\dir\file", "\\server\share\dir\file". Two names of
  // one directory resolve to the same spelling, so a prefix of it is that directory.
  std::string path;
  // The volume's serial number and the file's index on it.
  uint32_t volume = 0;
  uint64_t index = 0;

  bool SameFileAs(const ResolvedFile& other) const { return volume == other.volume && index == other.index; }
};

// Follows every link of `path` (a file or a directory). Errors: the path cannot be opened.
FileResult<ResolvedFile> ResolveFile(const std::string& path);

}  // namespace base
