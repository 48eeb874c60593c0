#include <clocale>
#include <cstdlib>

#include "base/platform/c_number.h"

namespace base {

double StrtodInCLocale(const char* text, char** end) {
  static const _locale_t c_locale = _create_locale(LC_ALL, "C");
  return _strtod_l(text, end, c_locale);
}

}  // namespace base
