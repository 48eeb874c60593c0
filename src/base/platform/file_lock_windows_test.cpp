// The lock on Windows against another holder: a handle of its own on the lock file, locked with
// LockFileEx, stands for another process (Windows locks belong to handles, not processes).
#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/platform/file_lock.h"
#include "base/platform/wide_windows.h"

namespace base::platform {
namespace {

namespace fs = std::filesystem;

class WindowsFileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ovra-lock-" + std::to_string(::GetCurrentProcessId()));
    fs::create_directories(dir_);
    path_ = (dir_ / ".config.json.lock").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A handle of the "other process" on the lock file.
  HANDLE OpenOther() const {
    return ::CreateFileW(Widen(path_).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  static bool TryLock(HANDLE h) {
    OVERLAPPED at{};
    return ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at);
  }
  static void Unlock(HANDLE h) {
    OVERLAPPED at{};
    ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &at);
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(WindowsFileLockTest, OtherHoldersWaitAndTheWaitIsBounded) {
  HANDLE other = OpenOther();
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  {
    auto lock = FileLock::Acquire(path_, std::chrono::seconds(5));
    ASSERT_TRUE(lock) << lock.error().text;
    EXPECT_TRUE(lock->Held());
    EXPECT_FALSE(TryLock(other));                                         // held against everyone else
    auto again = FileLock::Acquire(path_, std::chrono::milliseconds(0));  // the same thread: at once
    ASSERT_TRUE(again) << again.error().text;
  }
  // Released with its last holder.
  ASSERT_TRUE(TryLock(other));
  auto waited = FileLock::Acquire(path_, std::chrono::milliseconds(100));
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().text, "lock " + path_ + ": still held by another process after 0.1 s");
  Unlock(other);
  auto taken = FileLock::Acquire(path_, std::chrono::milliseconds(100));
  ASSERT_TRUE(taken) << taken.error().text;
  EXPECT_TRUE(taken->Held());
  ::CloseHandle(other);
}

TEST_F(WindowsFileLockTest, MissingFolderIsAnErrorNamingTheLockFile) {
  std::string path = (dir_ / "missing" / ".config.json.lock").string();
  auto lock = FileLock::Acquire(path, std::chrono::milliseconds(10));
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().text.rfind("lock " + path + ": ", 0), 0u) << lock.error().text;
}

}  // namespace
}  // namespace base::platform
