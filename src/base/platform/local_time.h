// The local time: a moment as the calendar and clock of the system's time zone show it.
// One implementation per platform (local_time_posix.cpp, local_time_windows.cpp).
#pragma once

#include <ctime>

namespace base::platform {

struct LocalTime {
  std::tm fields{};           // calendar fields as std::localtime fills them
  long utcOffsetSeconds = 0;  // local time minus UTC at that moment, daylight saving included
};

// The local time of `secondsSinceEpoch`. The time zone settings (TZ) are read again on every
// call, so a change made while the process runs shows at the next call.
LocalTime ToLocalTime(std::time_t secondsSinceEpoch);

}  // namespace base::platform
