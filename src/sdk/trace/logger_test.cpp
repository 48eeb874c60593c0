/*
 * Checks how the trace setting selects a printer and compares the exact text that reaches the file
 * or standard error.
 */
#include "sdk/trace/logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/files.h"

namespace sdk::trace {
namespace {

namespace fs = std::filesystem;

using support::ReadFile;

class TraceTest : public ::testing::Test {
 protected:
  support::TempDir tmp_;
  // Refers into tmp_, which therefore has to be declared first.
  const fs::path& dir_ = tmp_.path();
};

TEST_F(TraceTest, FalseAndEmptyCreateNothing) {
  for (const char* s : {"", "false", "FaLsE"}) {
    auto p = NewLogger(s);
    EXPECT_FALSE(p->Enabled()) << s;
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(TraceTest, FileSettingAppendsAndKeepsCaseOfPath) {
  fs::path file = dir_ / "Trace.LOG";
  std::ofstream(file, std::ios::binary) << "old\n";
  auto a = NewLogger(file.string());
  // A second printer on the same file: entries from both must follow one another after the old
  // content.
  auto b = NewLogger(file.string());
  a->Println("publishbuildrecord called");
  b->Printf("%s=%d\n", {"x", 1});
  a->Print({"a", 1, 2, "b"});
  // The value's own break plus the one Println adds leave an empty line.
  a->Println("***\n");
  b->BeginEntry();
  b->WritePiece("Body:  ");
  b->WritePiece("{\"k\":1}");
  b->EndEntry();
  EXPECT_EQ(ReadFile(file), "old\npublishbuildrecord called\nx=1\na1 2b\n***\n\nBody:  {\"k\":1}\n");
}

TEST_F(TraceTest, UnopenableFileFallsBackToStandardError) {
  // The parent directory does not exist, so opening fails; the "%" shows that the path is not
  // taken as a format.
  fs::path file = dir_ / "missing" / "100%.log";
  // Capturing starts before NewLogger, which writes the error entry itself.
  testing::internal::CaptureStderr();
  auto p = NewLogger(file.string());
  p->Println("after");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "An error occurred when creating log file '" + file.string() + "':\nopen " + file.string() +
                     ": No such file or directory\n\nafter\n");
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace sdk::trace
