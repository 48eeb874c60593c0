#include <clocale>
#include <cmath>
#include <cstdlib>

#include "base/platform/c_number.h"

namespace base::platform {
namespace {

// `word` (lower case) at the start of `s`, in any case.
bool StartsWithWord(const char* s, const char* word) {
  for (; *word; ++s, ++word) {
    if (*s != *word && *s != *word - 'a' + 'A') return false;
  }
  return true;
}

bool IsNanChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

}  // namespace

double StrtodInCLocale(const char* text, char** end) {
  static const _locale_t c_locale = _create_locale(LC_ALL, "C");
  // The C runtime's reader knows no infinity and no NaN, which strtod reads everywhere else:
  // those words are read here, so a setting means the same on every platform.
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  double special = 0;
  if (StartsWithWord(p, "inf")) {
    p += StartsWithWord(p, "infinity") ? 8 : 3;
    special = HUGE_VAL;
  } else if (StartsWithWord(p, "nan")) {
    p += 3;
    if (*p == '(') {
      const char* q = p + 1;
      while (IsNanChar(*q)) ++q;
      if (*q == ')') p = q + 1;
    }
    special = NAN;
  } else {
    return _strtod_l(text, end, c_locale);
  }
  if (end) *end = const_cast<char*>(p);
  return negative ? -special : special;
}

}  // namespace base::platform
