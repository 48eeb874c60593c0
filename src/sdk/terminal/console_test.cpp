#include "sdk/terminal/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

namespace sdk::terminal {
namespace {

// Output through the writer and through stdio interleaves in program order, even when standard
// output is not a terminal (fully buffered by stdio).
TEST(StdoutWriter, StaysInOrderWithStdioOutput) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();  // standard output becomes a file: not a terminal
  const bool terminal = IsTerminal(1);
  std::printf("a");
  StdoutWriter().write("b", 1);
  std::cout << "c";
  StdoutWriter() << "d" << 'e';
  std::printf("f");
  std::fflush(stdout);
  std::cout.flush();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(terminal);
  EXPECT_EQ(out, "abcdef");
}

}  // namespace
}  // namespace sdk::terminal
