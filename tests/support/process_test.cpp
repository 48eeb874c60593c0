#include "support/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "support/files.h"

namespace support {
namespace {

TEST(Run, CapturesBothStreamsStatusStdinAndDirectory) {
  TempDir dir;
  RunOptions run;
  // cat drains standard input before pwd prints, which fixes the order of the output. HOME_SET is
  // not passed, so its fallback "unset" is printed.
  run.argv = {"/bin/sh", "-c", "cat; pwd; echo \"$ONLY\" >&2; echo \"${HOME_SET-unset}\" >&2; exit 3"};
  run.env = MinimalEnv({{"ONLY", "given"}});
  run.cwd = dir.path();
  run.stdinText = "fed\n";
  RunResult r = support::Run(run);
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_FALSE(r.timedOut);
  // pwd may print the path with symbolic links resolved, hence canonical().
  EXPECT_EQ(r.out, "fed\n" + std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_EQ(r.err, "given\nunset\n");  // nothing inherited from the test's environment
}

TEST(Run, KillsAProgramThatOverrunsItsLimit) {
  RunOptions run;
  run.argv = {"/bin/sleep", "30"};
  run.env = MinimalEnv();
  run.timeout = std::chrono::milliseconds(200);
  RunResult r = support::Run(run);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(r.exitStatus, -1);
}

TEST(Run, MissingProgramIsReported) {
  RunResult r = support::Run({{"/nonexistent/program"}, MinimalEnv(), "", "", std::chrono::seconds(5)});
  EXPECT_EQ(r.exitStatus, -1);
  EXPECT_NE(r.err.find("cannot start /nonexistent/program"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace support
