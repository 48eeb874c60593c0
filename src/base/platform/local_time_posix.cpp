#include <time.h>

#include "base/platform/local_time.h"

namespace base::platform {

LocalTime ToLocalTime(std::time_t secondsSinceEpoch) {
  ::tzset();
  LocalTime out;
  ::localtime_r(&secondsSinceEpoch, &out.fields);
  out.utcOffsetSeconds = out.fields.tm_gmtoff;
  return out;
}

}  // namespace base::platform
