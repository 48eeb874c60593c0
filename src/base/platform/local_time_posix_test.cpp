// Local time through POSIX TZ rules (set with setenv and tzset), as FormatLocal prints it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "base/rfc3339.h"

namespace base::rfc3339 {
namespace {

// Sets TZ for the scope and restores it afterwards.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTZ() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

TimePoint At(long long unixSeconds, int millis = 0) {
  return TimePoint(std::chrono::seconds(unixSeconds)) + std::chrono::milliseconds(millis);
}

TEST(RFC3339, LocalTimeWithOffset) {
  // POSIX TZ rules, so the test does not depend on the zone database being installed.
  struct Case {
    const char* tz;
    long long unix;
    const char* want;
  } cases[] = {
      {"UTC0", 1797315405, "2026-12-15T06:16:45Z"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1797315405, "2026-12-15T07:16:45+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1540469587, "2018-10-25T14:13:07+02:00"},
      {"NST3:30NDT,M3.2.0,M11.1.0", 1797315405, "2026-12-15T02:46:45-03:30"},
      {"IST-5:30", 0, "1970-01-01T05:30:00+05:30"},
      {"UTC0", -1, "1969-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    ScopedTZ tz(c.tz);
    EXPECT_EQ(FormatLocal(At(c.unix)), c.want) << c.tz;
  }
}

TEST(RFC3339, FractionsAreDroppedAndTheClockIsInjectable) {
  ScopedTZ tz("UTC0");
  EXPECT_EQ(FormatLocal(At(1797315405, 999)), "2026-12-15T06:16:45Z");
  EXPECT_EQ(FormatLocal(At(-1, 500)), "1969-12-31T23:59:59Z");  // half a second before the epoch
  Clock fixed = [] { return At(1797315405); };
  EXPECT_EQ(Now(fixed), "2026-12-15T06:16:45Z");
}

}  // namespace
}  // namespace base::rfc3339
