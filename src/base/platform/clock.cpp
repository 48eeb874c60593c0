#include "base/platform/clock.h"

#include <thread>

namespace base::platform {
namespace {

class SteadyClock final : public Clock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep_until(time_point t) override { std::this_thread::sleep_until(t); }
  void sleep_for(duration d) override {
    if (d > duration::zero()) std::this_thread::sleep_for(d);
  }
};

}  // namespace

Clock& RealClock() {
  static SteadyClock clock;
  return clock;
}

FakeClock::time_point FakeClock::now() {
  std::lock_guard<std::mutex> lock(mu_);
  return now_;
}

void FakeClock::sleep_until(time_point t) {
  std::lock_guard<std::mutex> lock(mu_);
  sleeps_.push_back(t > now_ ? t - now_ : duration::zero());
  if (sleepsMove_ && t > now_) now_ = t;
}

void FakeClock::sleep_for(duration d) {
  std::lock_guard<std::mutex> lock(mu_);
  sleeps_.push_back(d);
  if (sleepsMove_ && d > duration::zero()) now_ += d;
}

void FakeClock::Advance(duration d) {
  std::lock_guard<std::mutex> lock(mu_);
  now_ += d;
}

void FakeClock::SleepsMoveTheClock(bool move) {
  std::lock_guard<std::mutex> lock(mu_);
  sleepsMove_ = move;
}

std::vector<FakeClock::duration> FakeClock::Sleeps() {
  std::lock_guard<std::mutex> lock(mu_);
  return sleeps_;
}

}  // namespace base::platform
