#include <clocale>
#include <cstdlib>

#include "base/platform/c_number.h"

namespace base::platform {

double StrtodInCLocale(const char* text, char** end) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(text, end, c_locale);
}

}  // namespace base::platform
