/*
 * Copies the text while walking it by whole UTF-8 characters, writing control characters as
 * printable escapes. Utf8Length decides whether a byte of 0x80 or above starts a well-formed
 * character, and a byte it turns down is judged alone. Hex spells the numeric escapes.
 */
#include "base/printable.h"

namespace base {
namespace {

// "\x1b" or "\u009b" style: `prefix` and the byte as lower-case hex digits.
std::string Hex(const char* prefix, unsigned char c) {
  constexpr char kDigits[] = "0123456789abcdef";
  return std::string(prefix) + kDigits[c >> 4] + kDigits[c & 15];
}

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0.
size_t Utf8Length(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // The bound is tested before the byte is read, so a sequence cut off by the end of the text
  // gives 0.
  const auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  unsigned char c = b(0);
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F)) return 0;  // overlong, surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F)) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) {
      switch (c) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\v': out += "\\v"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default: out += Hex("\\x", c); break;
      }
      ++i;
      continue;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // The length comes first because 0x9B may belong to a letter: C5 9B is copied whole, while a
    // lone 9B becomes \x9b.
    size_t n = Utf8Length(text.substr(i));
    if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += Hex("\\u00", static_cast<unsigned char>(text[i + 1]));  // a C1 control
    } else if (n > 0) {
      out.append(text.substr(i, n));
    } else if (c <= 0x9F) {
      out += Hex("\\x", c);  // a C1 control in an 8-bit terminal
      n = 1;
    } else {
      out.push_back(static_cast<char>(c));
      n = 1;
    }
    i += n;
  }
  return out;
}

}  // namespace base
