#include "base/unicode.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "base/embedded.h"
#include "base/text_scan.h"

namespace base::unicode {
namespace {

// unicode-width.bin: runs of code points of one class, each word (first code point << 2 | class),
// class 0 no column, 1 one, 2 two, 3 ambiguous (one, two in East Asian mode).
std::span<const uint32_t> WidthRuns() {
  static const std::span<const uint32_t> runs = [] {
    const std::vector<uint32_t>* words = TextTableWords("unicode-width.bin");
    return words ? std::span<const uint32_t>(*words) : std::span<const uint32_t>();
  }();
  return runs;
}

// unicode-case.bin: lower-case pair count, (code point, lower case) pairs, upper-case pair count,
// (code point, upper case) pairs, each list sorted by code point.
struct CaseTables {
  std::span<const uint32_t> lower, upper;
};

const CaseTables& Cases() {
  static const CaseTables tables = [] {
    CaseTables t;
    const std::vector<uint32_t>* words = TextTableWords("unicode-case.bin");
    if (words == nullptr || words->empty()) return t;
    const std::span<const uint32_t> w(*words);
    const size_t lower = size_t{w[0]} * 2;
    if (1 + lower >= w.size()) return t;
    const size_t upper = size_t{w[1 + lower]} * 2;
    if (2 + lower + upper != w.size()) return t;
    t.lower = w.subspan(1, lower);
    t.upper = w.subspan(2 + lower, upper);
    return t;
  }();
  return tables;
}

char32_t Map(std::span<const uint32_t> pairs, char32_t cp) {
  size_t lo = 0, hi = pairs.size() / 2;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (pairs[mid * 2] < cp)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < pairs.size() / 2 && pairs[lo * 2] == cp ? static_cast<char32_t>(pairs[lo * 2 + 1]) : cp;
}

}  // namespace

int Width(char32_t cp, bool east_asian) {
  const std::span<const uint32_t> runs = WidthRuns();
  // The last run that starts at or before cp.
  const auto it =
      std::upper_bound(runs.begin(), runs.end(), cp, [](char32_t c, uint32_t run) { return c < (run >> 2); });
  if (it == runs.begin() || cp > 0x10FFFF) return 0;
  const uint32_t cls = it[-1] & 3;
  return cls == 3 ? (east_asian ? 2 : 1) : static_cast<int>(cls);
}

size_t TextWidth(std::string_view text, bool east_asian) {
  size_t width = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const auto b = static_cast<unsigned char>(*p);
    if (b >= 0x20 && b < 0x7F) {  // printable ASCII: one column each
      ++width;
      ++p;
      continue;
    }
    char32_t cp;
    const int n = text_scan::DecodeUtf8(p, end, &cp);
    if (n == 0) {
      ++width;
      ++p;
      continue;
    }
    width += static_cast<size_t>(Width(cp, east_asian));
    p += n;
  }
  return width;
}

char32_t ToLower(char32_t cp) { return Map(Cases().lower, cp); }
char32_t ToUpper(char32_t cp) { return Map(Cases().upper, cp); }

}  // namespace base::unicode
