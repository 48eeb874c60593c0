// Building blocks shared by the input checkers (XML, JSON): strict UTF-8 decoding and a search
// for the next byte that needs attention, which skips runs of ordinary ASCII 16 bytes at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace base::text_scan {

// Decodes one UTF-8 sequence starting at `p` (which must be before `end`). Returns its length
// (1 to 4) and stores the code point in `*cp`, or returns 0 when the bytes are not a complete,
// shortest-form encoding of a Unicode scalar value (surrogates and values above U+10FFFF are
// rejected).
inline int DecodeUtf8(const char* p, const char* end, char32_t* cp) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  const std::ptrdiff_t avail = end - p;
  const unsigned char b0 = s[0];
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  auto cont = [&](int i) { return i < avail && (s[i] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return 0;
    *cp = (char32_t(b0 & 0x1F) << 6) | (s[1] & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *cp = c;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const char32_t c =
        (char32_t(b0 & 0x07) << 18) | (char32_t(s[1] & 0x3F) << 12) | (char32_t(s[2] & 0x3F) << 6) | (s[3] & 0x3F);
    if (c < 0x10000 || c > 0x10FFFF) return 0;
    *cp = c;
    return 4;
  }
  return 0;
}

// Line number (from 1) of position `at` in `text`; CR LF, CR and LF each end a line.
inline size_t LineAt(std::string_view text, size_t at) {
  size_t line = 1;
  at = at < text.size() ? at : text.size();
  for (size_t i = 0; i < at; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
  }
  return line;
}

// Number of line ends in [p, end): each LF, and each CR that is not followed by an LF. A CR in
// the last byte is not counted: whether it ends a line depends on the byte after it (see
// LineTracker).
inline size_t CountLineBreaks(const char* p, const char* end) {
  size_t n = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  if (p < end && std::memchr(p, '\r', static_cast<size_t>(end - p)) == nullptr) {
    // No CR at all (the common case): only the LFs count.
    while (end - p >= 16) {
      __m128i acc = _mm_setzero_si128();
      for (int i = 0; i < 255 && end - p >= 16; ++i, p += 16) {
        acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lf));
      }
      const __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
      n += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
    }
    for (; p < end; ++p) n += *p == '\n';
    return n;
  }
  // Each block also reads the byte after it, to see whether a CR is followed by an LF.
  while (end - p >= 17) {
    // A byte lane counts at most one line end a block, so 255 blocks fit its 8 bits.
    __m128i acc = _mm_setzero_si128();
    for (int i = 0; i < 255 && end - p >= 17; ++i, p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
      const __m128i lone_cr = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(v, cr));
      acc = _mm_sub_epi8(acc, _mm_or_si128(_mm_cmpeq_epi8(v, lf), lone_cr));
    }
    const __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
    n += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; p < end; ++p) n += *p == '\n' || (*p == '\r' && end - p > 1 && p[1] != '\n');
  return n;
}

// The line count of text that arrives in pieces, with LineAt's rule (CR LF, CR and LF each end
// a line) across the cuts: a CR at the end of one piece is settled by the first byte of the next.
class LineTracker {
 public:
  // Takes the next piece of text.
  void Add(const char* p, const char* end) {
    if (p == end) return;
    if (cr_) breaks_ += *p != '\n';
    breaks_ += CountLineBreaks(p, end);
    cr_ = end[-1] == '\r';
  }
  // Line number (from 1) of the position just past the text taken, where the byte `next` follows
  // (-1: the document ends there).
  uint64_t LineBefore(int next) const { return 1 + breaks_ + (cr_ && next != '\n'); }

 private:
  uint64_t breaks_ = 0;
  bool cr_ = false;  // the last byte taken is a CR
};

// Appends the UTF-8 form of the scalar value `cp` to `out` (any container of char with push_back).
template <class Out>
void AppendUtf8(Out& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Returns the first position in [p, end) holding one of the bytes A, B, C, a byte of 0x80 or
// above (start of a non-ASCII character), or a control byte below 0x20. When kAllowTabNewline is
// true, tab, line feed and carriage return count as ordinary. Returns `end` when there is none.
// Pass the same byte several times when fewer than three are of interest.
template <char A, char B, char C, bool kAllowTabNewline>
inline const char* FindSpecial(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(A);
  const __m128i vb = _mm_set1_epi8(B);
  const __m128i vc = _mm_set1_epi8(C);
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A signed comparison catches both the control bytes and every byte of 0x80 or above.
    __m128i odd = _mm_cmplt_epi8(v, space);
    if constexpr (kAllowTabNewline) {
      const __m128i ws =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                       _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
      odd = _mm_andnot_si128(ws, odd);
    }
    const __m128i hit = _mm_or_si128(
        odd, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)), _mm_cmpeq_epi8(v, vc)));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  static constexpr std::array<bool, 256> kStop = [] {
    std::array<bool, 256> t{};
    for (int i = 0; i < 0x20; ++i) t[i] = true;
    for (int i = 0x80; i < 0x100; ++i) t[i] = true;
    if (kAllowTabNewline) t['\t'] = t['\n'] = t['\r'] = false;
    t[static_cast<unsigned char>(A)] = t[static_cast<unsigned char>(B)] = t[static_cast<unsigned char>(C)] = true;
    return t;
  }();
  while (p < end && !kStop[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

}  // namespace base::text_scan
