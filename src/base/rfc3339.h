// RFC 3339 time stamps in the form the records carry: local time, whole seconds, and the local
// offset ("2026-12-15T06:16:45+01:00"; "Z" when the offset is zero).
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace base::rfc3339 {

using TimePoint = std::chrono::system_clock::time_point;
// The source of "now"; tests substitute a fixed clock.
using Clock = std::function<TimePoint()>;

TimePoint SystemNow();

// `t` in the process's local time zone (TZ as the C library reads it), fractions dropped
// (rounded towards the past). An offset with a seconds part is written with its hours and
// minutes only.
std::string FormatLocal(TimePoint t);

// FormatLocal of the clock's current time.
inline std::string Now(const Clock& clock = SystemNow) { return FormatLocal(clock()); }

}  // namespace base::rfc3339
