/*
 * Classifies white space, trims text and parses decimal numbers. Both trimming functions return
 * views into the caller's text, so the result must not outlive it. TrimSpace decodes whole code
 * points from each end and asks IsUnicodeSpace about them, while TrimAscii compares single bytes
 * with a given set.
 */
#include "base/strings.h"

#include "base/text_scan.h"

namespace base {

bool IsUnicodeSpace(char32_t cp) {
  switch (cp) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view TrimAscii(std::string_view s, std::string_view blanks) {
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

std::optional<uint64_t> ParseWholeNumber(std::string_view s, uint64_t max) {
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (n > (max - digit) / 10) return std::nullopt;  // n * 10 + digit would pass max
    n = n * 10 + digit;
  }
  return n;
}

std::string_view TrimSpace(std::string_view s) {
  // Leading: decode forward.
  size_t first = 0;
  while (first < s.size()) {
    char32_t cp = 0;
    int n = text_scan::DecodeUtf8(s.data() + first, s.data() + s.size(), &cp);
    if (n == 0 || !IsUnicodeSpace(cp)) break;
    first += static_cast<size_t>(n);
  }
  // Trailing: step back to the start of the last sequence (at most four bytes) and decode it.
  size_t last = s.size();
  while (last > first) {
    size_t start = last - 1;
    while (start > first && last - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t cp = 0;
    int n = text_scan::DecodeUtf8(s.data() + start, s.data() + last, &cp);
    // The decoded sequence must end exactly at `last`. In "x" 20 A0 the step back lands on the
    // blank, whose length of 1 leaves A0 uncovered, so trimming stops instead of dropping the
    // stray byte.
    if (n == 0 || start + static_cast<size_t>(n) != last || !IsUnicodeSpace(cp)) break;
    last = start;
  }
  return s.substr(first, last - first);
}

}  // namespace base
