// A child process whose standard input is the slave side of a fresh pseudo-terminal (its
// controlling terminal); the test drives the master side. The slave stays open in the parent so
// its settings can be read after the child has gone. POSIX systems only.
//
//   support::PtyChild child;
//   ASSERT_TRUE(child.Start([] { return ReadSomethingFromStdin(); }));
//   child.Type("bob\n");
//   EXPECT_EQ(child.Wait(), 0);
//   EXPECT_EQ(child.Result(), "...");
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace support {

class PtyChild {
 public:
  PtyChild();
  ~PtyChild();  // kills a child still running
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  // Runs `body` in the child; its result text comes back through a pipe. False when the
  // pseudo-terminal or the process cannot be made.
  bool Start(const std::function<std::string()>& body);
  // Waits until the child has switched the terminal's echo off; false when it does not within a
  // generous bound (a hang, not a speed check).
  bool WaitForEchoOff();
  // Writes `keys` to the master side, as typed.
  void Type(const std::string& keys);
  // Waits for the child; its exit status, or -1 when it did not exit normally.
  int Wait();
  // What the child's body returned.
  std::string Result();
  // Whatever the terminal has shown so far (its own echo).
  std::string Screen();
  // Whether the terminal's local modes (echo, canonical input, signals) are as they were before
  // the child started.
  bool ModesAsAtStart() const;
  // Whether the terminal echoes typed keys now.
  bool EchoOn() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace support
