// The small platform parts under the file code that both platforms share (file.cpp,
// file_lock.cpp). Defined in file_posix.cpp / file_lock_posix.cpp and their Windows
// counterparts; nothing outside the file layer calls them.
#pragma once

#include <cstdint>
#include <string>

#include "base/platform/file.h"

namespace base::platform {

// Removes the file at `path`. Failures are not reported: the callers clean up after themselves
// and have nothing better to do when that fails.
void RemoveFileQuietly(const std::string& path);

// The name `path` ends at once symbolic links are followed; it need not exist yet. On Windows
// `path` itself: the program's files there are never links it follows.
FileResult<std::string> FollowLinks(const std::string& path);

// Where the temporary files of staged replacements of `target` live and how their names start:
// ".<name>.tmp-" beside it. Six letters or digits complete a name. Defined in file.cpp.
std::string TemporaryPrefix(const std::string& target);

// One try at the exclusive lock on the lock file `path`, created owner-only when missing.
struct LockAttempt {
  enum class Outcome {
    kTaken,       // `handle` holds the lock until CloseLockFile
    kBusy,        // another holder has it: try again later
    kUnwritable,  // the directory takes no new file (no permission, a read-only file system)
    kFailed,      // anything else; `reason` is the system's wording of it
  };
  Outcome outcome = Outcome::kFailed;
  std::intptr_t handle = -1;
  std::string reason;
};
LockAttempt TryLockFile(const std::string& path);
// Closes a handle TryLockFile took, which drops the lock.
void CloseLockFile(std::intptr_t handle);

}  // namespace base::platform
