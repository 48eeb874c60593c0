// The lock on Windows: LockFileEx on the whole of the lock file. The system releases a lock when
// the handle that holds it is closed, the holder's death included, so a killed process never
// leaves it taken.
#include <windows.h>

#include "base/platform/file_platform.h"
#include "base/platform/wide_windows.h"

namespace base::platform {

LockAttempt TryLockFile(const std::string& path) {
  using Outcome = LockAttempt::Outcome;
  // Shared for reading, writing and deleting: the lock, not the sharing mode, is what makes other
  // processes wait, and a sharing violation would be a failure, not a wait.
  HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    if (code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT) return {Outcome::kUnwritable, -1, {}};
    return {Outcome::kFailed, -1, SystemErrorText(code)};
  }
  OVERLAPPED at{};
  if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at)) {
    return {Outcome::kTaken, reinterpret_cast<std::intptr_t>(h), {}};
  }
  DWORD code = ::GetLastError();
  ::CloseHandle(h);
  if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) return {Outcome::kFailed, -1, SystemErrorText(code)};
  return {Outcome::kBusy, -1, {}};
}

void CloseLockFile(std::intptr_t handle) { ::CloseHandle(reinterpret_cast<HANDLE>(handle)); }

}  // namespace base::platform
