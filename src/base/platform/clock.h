// The one seam between the program's rules of time and the time that passes: what waits, backs
// off or redraws reads the time from a Clock and sleeps on it, so that a test can run those rules
// on a FakeClock that it moves itself, and never on the speed of the machine.
//
// The time is the steady clock's (never set back, unrelated to the calendar). Waits inside the
// network transports are the system's own (poll, WinHTTP) and always real; a deadline handed to
// them is a steady-clock time point.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

namespace base::platform {

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual time_point now() = 0;
  // Returns at `t` or later; at once when `t` has passed.
  virtual void sleep_until(time_point t) = 0;
  // Returns after `d` or later; at once when `d` is not positive.
  virtual void sleep_for(duration d) = 0;
};

// The steady clock and real sleeps; one object for the process.
Clock& RealClock();

// A clock that moves only when told: by a sleep (to the sleep's end) or by Advance. It starts at
// the steady clock's epoch. Thread-safe, so that a test's server thread may move it while the code
// under test waits; a sleep never blocks. Every sleep is kept, as asked, for the test to read.
class FakeClock : public Clock {
 public:
  FakeClock() = default;
  explicit FakeClock(time_point start) : now_(start) {}

  time_point now() override;
  void sleep_until(time_point t) override;
  void sleep_for(duration d) override;
  void Advance(duration d);
  // Whether a sleep moves the clock (true); false keeps it still, as for workers that wait side by
  // side from the same moment.
  void SleepsMoveTheClock(bool move);
  // The sleeps asked for so far, as durations (a sleep_until as the span from the time it was
  // asked).
  std::vector<duration> Sleeps();

 private:
  std::mutex mu_;
  time_point now_{};
  bool sleepsMove_ = true;
  std::vector<duration> sleeps_;
};

}  // namespace base::platform
