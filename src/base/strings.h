// Small text helpers shared across the layers.
//
// Letter case here is ASCII: only the letters A-Z and a-z change or fold; every other byte (UTF-8
// sequences included) stays as it is, whatever the process's locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// Whether `a` and `b` are equal once their ASCII letters are lower-cased.
constexpr bool AsciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// The value of the hexadecimal digit `c` (0-9, a-f, A-F), or nullopt for any other byte.
constexpr std::optional<int> HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// The pieces of `s` between occurrences of `sep`: one more piece than there are separators, empty
// pieces included ("" gives {""}, "a..b" gives {"a", "", "b"}). The views point into `s`.
inline std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// The ASCII blanks: space, tab, line feed, carriage return, form feed and vertical tab.
inline constexpr std::string_view kAsciiSpace = " \t\n\r\f\v";

// `s` without the characters of `blanks` at its start and end.
std::string_view TrimAscii(std::string_view s, std::string_view blanks = kAsciiSpace);

// A whole number written in decimal digits only: leading zeros are allowed, a sign, blanks or any
// other character are not. nullopt for the empty text and for a value above `max`.
std::optional<uint64_t> ParseWholeNumber(std::string_view s, uint64_t max = UINT64_MAX);

// Whether `cp` is white space in Unicode's sense: the ASCII blanks "\t", "\n", "\v", "\f", "\r"
// and " ", U+0085, U+00A0, and the space separators, line separator and paragraph separator
// (U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool IsUnicodeSpace(char32_t cp);

// `s` without the white space (IsUnicodeSpace) at its start and end. Bytes that are not valid
// UTF-8 are not white space and stop the trimming.
std::string_view TrimSpace(std::string_view s);

}  // namespace base
