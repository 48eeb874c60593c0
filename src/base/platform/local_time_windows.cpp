#include <time.h>

#include "base/platform/local_time.h"

namespace base::platform {

LocalTime ToLocalTime(std::time_t secondsSinceEpoch) {
  _tzset();
  LocalTime out;
  localtime_s(&out.fields, &secondsSinceEpoch);
  // The offset is what the local calendar fields say, read back as if they were UTC.
  std::tm copy = out.fields;
  out.utcOffsetSeconds = static_cast<long>(_mkgmtime(&copy) - secondsSinceEpoch);
  return out;
}

}  // namespace base::platform
