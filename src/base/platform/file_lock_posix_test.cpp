#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/platform/file_lock.h"
#include "support/files.h"

namespace base::platform {
namespace {

namespace fs = std::filesystem;

class FileLockTest : public ::testing::Test {
 protected:
  // A child process that takes the lock with flock() as another program would, reports on a
  // pipe that it holds it, and then waits to be killed.
  pid_t OtherHolder() {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      int fd = ::open(path_.c_str(), O_RDWR | O_CREAT, 0600);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();
    }
    char c;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    return pid;
  }

  // Whether another process could take the lock right now.
  bool FreeForOthers() {
    pid_t pid = ::fork();
    if (pid == 0) {
      int fd = ::open(path_.c_str(), O_RDWR | O_CREAT, 0600);
      ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that was killed or exited with 1 counts as "not free"; only a clean exit with 0
    // means it got the lock.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Declared first because dir_ refers into it and path_ is built from dir_.
  support::TempDir tmp_;
  const fs::path& dir_ = tmp_.path();
  std::string path_ = (dir_ / ".config.json.lock").string();
};

TEST_F(FileLockTest, ReentrantInTheProcessAndReleasedByTheLastHolder) {
  {
    auto outer = FileLock::Acquire(path_, std::chrono::milliseconds(0));
    ASSERT_TRUE(outer) << outer.error().text;
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    {
      auto inner = FileLock::Acquire(path_, std::chrono::milliseconds(0));
      ASSERT_TRUE(inner) << "the holder gets it again without waiting for itself";
      // The move passes on the holding without counting it again: two holders stay two, and the
      // emptied `inner` releases nothing.
      FileLock moved = std::move(*inner);
      EXPECT_FALSE(FreeForOthers());
    }
    EXPECT_FALSE(FreeForOthers()) << "the outer holder still has it";
  }
  EXPECT_TRUE(FreeForOthers());
  EXPECT_TRUE(fs::exists(path_)) << "the lock file stays, so every process locks the same file";
}

TEST_F(FileLockTest, BoundedWaitThenReleasedWhenTheHolderDies) {
  pid_t other = OtherHolder();
  auto start = std::chrono::steady_clock::now();
  auto refused = FileLock::Acquire(path_, std::chrono::milliseconds(200));
  ASSERT_FALSE(refused);
  // The pauses double from 1 ms up to 50, and the last one is cut to what is left:
  // 1+2+4+8+16+32+50+50+37 = 200.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(refused.error().text, "lock " + path_ + ": still held by another process after 0.2 s");

  // Killed outright, as no cleanup of its own could run: the kernel drops the lock.
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  auto taken = FileLock::Acquire(path_, std::chrono::milliseconds(2000));
  EXPECT_TRUE(taken) << taken.error().text;
}

TEST_F(FileLockTest, MissingDirectoryIsAnError) {
  // O_CREAT makes the file but not its directories, so this is ENOENT, a failure rather than an
  // unwritable place.
  auto r = FileLock::Acquire((dir_ / "no/such/dir/.lock").string(), std::chrono::milliseconds(0));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "lock " + (dir_ / "no/such/dir/.lock").string() + ": no such file or directory");
}

}  // namespace
}  // namespace base::platform
