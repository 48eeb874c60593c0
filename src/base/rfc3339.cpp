#include "base/rfc3339.h"

#include <cstdio>
#include <ctime>

#include "base/platform/local_time.h"

namespace base::rfc3339 {

TimePoint SystemNow() { return std::chrono::system_clock::now(); }

std::string FormatLocal(TimePoint t) {
  using namespace std::chrono;
  // floor, so that 0.9 s before a minute boundary never shows the next minute.
  time_t secs = static_cast<time_t>(floor<seconds>(t.time_since_epoch()).count());
  const platform::LocalTime local = platform::ToLocalTime(secs);
  const std::tm& tm = local.fields;
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                        tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf, static_cast<size_t>(n));
  long offset = local.utcOffsetSeconds;
  if (offset == 0) {
    out.push_back('Z');
    return out;
  }
  long minutes = offset / 60;  // seconds of an offset are dropped
  char sign = minutes < 0 ? '-' : '+';
  if (minutes < 0) minutes = -minutes;
  n = std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, minutes / 60, minutes % 60);
  out.append(buf, static_cast<size_t>(n));
  return out;
}

}  // namespace base::rfc3339
