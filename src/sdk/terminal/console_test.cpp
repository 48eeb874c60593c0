#include "sdk/terminal/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace sdk::terminal {
namespace {

// Output through the writer and through stdio interleaves in program order, even when standard
// output is a pipe (fully buffered by stdio).
TEST(StdoutWriter, StaysInOrderWithStdioOutput) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_GE(::dup2(fds[1], STDOUT_FILENO), 0);
  ::close(fds[1]);

  std::printf("a");
  StdoutWriter().write("b", 1);
  std::cout << "c";
  StdoutWriter() << "d" << 'e';
  std::printf("f");
  std::fflush(stdout);

  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  char buf[64];
  ssize_t n = ::read(fds[0], buf, sizeof buf);
  EXPECT_FALSE(IsTerminal(fds[0]));
  ::close(fds[0]);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "abcdef");
}

}  // namespace
}  // namespace sdk::terminal
