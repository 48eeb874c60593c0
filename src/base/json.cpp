/*
 * Turns JSON values into text and normalizes their numbers. One recursive template writes wire
 * JSON for both member orders, while the trace notation has its own walk over Value. Both number
 * formats start from the same shortest digits and differ in when they switch to an exponent, how
 * wide it is, and how they show zero and non-finite values. The string escaper replaces bad UTF-8
 * instead of failing, so writing needs no error path for it.
 */
#include "base/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/json_read.h"

namespace base::json {
namespace {

// Shortest round-trip digits of |x| (no sign, no dot) and the decimal exponent of the first
// digit, so that x = 0.d1d2d3... * 10^(exp+1).
struct Digits {
  std::string digits;
  int exp = 0;
};

// Without a precision argument to_chars gives the shortest text that reads back as the same
// double, so 1500 arrives as "1.5e+03" and leaves as digits "15", exp 3. Callers must handle
// non-finite values first, since those have no digits or exponent to split.
Digits ShortestDigits(double x) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  std::string_view sv(buf, res.ptr - buf);  // d[.ddd]e[+-]XX
  Digits d;
  size_t e = sv.find('e');
  for (char c : sv.substr(0, e)) {
    if (c != '.') d.digits.push_back(c);
  }
  d.exp = std::atoi(std::string(sv.substr(e + 1)).c_str());
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// The exponent decides where the point goes. With digits "15", exp -3 puts two zeros after "0."
// for 0.0015, exp 3 appends two zeros for 1500, and exp 0 splits the digits into 1.5.
std::string PlainDecimal(const Digits& d) {
  std::string out;
  int n = static_cast<int>(d.digits.size());
  if (d.exp < 0) {
    out = "0.";
    out.append(static_cast<size_t>(-d.exp - 1), '0');
    out += d.digits;
  } else if (d.exp + 1 >= n) {
    out = d.digits;
    out.append(static_cast<size_t>(d.exp + 1 - n), '0');
  } else {
    out = d.digits.substr(0, d.exp + 1) + "." + d.digits.substr(d.exp + 1);
  }
  return out;
}

std::string ExponentForm(const Digits& d, int minExpDigits) {
  std::string out(1, d.digits[0]);
  if (d.digits.size() > 1) out += "." + d.digits.substr(1);
  out += d.exp < 0 ? "e-" : "e+";
  std::string e = std::to_string(std::abs(d.exp));
  // Pads the exponent on the left: 6 becomes "06" when two digits are asked for and stays "6" when
  // one is.
  if (static_cast<int>(e.size()) < minExpDigits) e.insert(0, minExpDigits - e.size(), '0');
  return out + e;
}

void AppendEscapedCodeUnit(std::string& out, unsigned v) {
  static const char* hex = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(v >> shift) & 0xF]);
}

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not valid UTF-8.
size_t Utf8SequenceLength(std::string_view s, size_t i, unsigned& cp) {
  // Plain char may be signed, so the byte goes through unsigned char to keep the mask tests and
  // shifts free of sign extension.
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned c = b(i);
  size_t len;
  unsigned min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    // `min` is the smallest code point that needs this length. The bytes C0 80 decode to 0, below
    // 0x80, and are refused below as an overlong form.
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past the end on a sequence cut short.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 80 A8 goes from 0x2 to 0x80 to 0x2028.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Overlong forms, values above the Unicode range and UTF-16 surrogates have well-formed bytes
  // but are still not valid UTF-8.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Recurses once per nesting level, so stack use grows with the depth of `v`.
template <class J>
void WriteValue(std::string& out, const J& v, Style style, int depth) {
  auto newline = [&](int d) {
    out.push_back('\n');
    out.append(static_cast<size_t>(d) * 2, ' ');
  };
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer: out += std::to_string(v.template get<int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.template get<uint64_t>()); break;
    case nlohmann::json::value_t::number_float: out += FormatNumber(v.template get<double>()); break;
    case nlohmann::json::value_t::string: AppendString(out, v.template get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::binary: out += "null"; break;
    case nlohmann::json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        if (style == Style::Indented) newline(depth + 1);
        WriteValue(out, e, style, depth + 1);
      }
      // `first` is still true for an empty array, which keeps it as [] with no line break inside.
      if (!first && style == Style::Indented) newline(depth);
      out.push_back(']');
      break;
    }
    case nlohmann::json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        if (style == Style::Indented) newline(depth + 1);
        AppendString(out, it.key());
        out += style == Style::Indented ? ": " : ":";
        WriteValue(out, it.value(), style, depth + 1);
      }
      if (!first && style == Style::Indented) newline(depth);
      out.push_back('}');
      break;
    }
  }
}

}  // namespace

void AppendString(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default: out.push_back(static_cast<char>(c));
      }
      ++i;
      continue;
    }
    if (c < 0x20) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: AppendEscapedCodeUnit(out, c);
      }
      ++i;
      continue;
    }
    unsigned cp = 0;
    size_t len = Utf8SequenceLength(s, i, cp);
    // Only one byte is skipped, so decoding resumes at the next one: a trailing E2 80 gives two
    // replacements, and valid text after a bad byte survives.
    if (len == 0) {
      out += "\\ufffd";
      ++i;
    } else if (cp == 0x2028 || cp == 0x2029) {
      AppendEscapedCodeUnit(out, cp);
      i += len;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  out.push_back('"');
}

std::string FormatNumber(double x) {
  if (!std::isfinite(x)) return "null";
  // Negative zero compares equal to 0, so it also ends here and loses its sign.
  if (x == 0) return "0";
  Digits d = ShortestDigits(x);
  // 1e20 has exp 20 and is written as 21 plain digits; 1e21 becomes "1e+21".
  std::string body = (d.exp >= -6 && d.exp < 21) ? PlainDecimal(d) : ExponentForm(d, 1);
  return x < 0 ? "-" + body : body;
}

std::string NotationNumber(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Inf" : "+Inf";
  if (x == 0) return std::signbit(x) ? "-0" : "0";
  Digits d = ShortestDigits(x);
  // 123456 has exp 5 and stays plain, while 1234567 has exp 6 and becomes "1.234567e+06".
  std::string body = (d.exp < -4 || d.exp >= 6) ? ExponentForm(d, 2) : PlainDecimal(d);
  return x < 0 ? "-" + body : body;
}

std::string Write(const Value& v, Style style) {
  std::string out;
  WriteValue(out, v, style, 0);
  return out;
}

std::string Write(const OrderedValue& v, Style style) {
  std::string out;
  WriteValue(out, v, style, 0);
  return out;
}

std::string Notation(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
    case Value::value_t::binary: return "<nil>";
    case Value::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    // Integers take the double route too, so those beyond 2^53 may show rounded here although
    // Write prints them exactly.
    case Value::value_t::number_float: return NotationNumber(v.get<double>());
    case Value::value_t::string: return v.get<std::string>();
    case Value::value_t::array: {
      std::string out = "[";
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(' ');
        first = false;
        out += Notation(e);
      }
      return out + "]";
    }
    case Value::value_t::object: {
      std::string out = "map[";
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(' ');
        first = false;
        out += it.key() + ":" + Notation(it.value());
      }
      return out + "]";
    }
  }
  return "<nil>";
}

bool NumbersToDoubles(Value& root, size_t maxDepth) {
  // The pointers stay valid because a number is replaced in its own slot and no container is
  // resized during the walk.
  std::vector<std::pair<Value*, size_t>> stack{{&root, 1}};
  while (!stack.empty()) {
    auto [v, depth] = stack.back();
    stack.pop_back();
    // Scalars count as a level as well: with maxDepth 1, the array [1] fails because its element
    // sits at depth 2.
    if (depth > maxDepth) return false;
    if (v->is_number_integer() || v->is_number_unsigned()) {
      *v = v->get<double>();
    } else if (v->is_structured()) {
      for (auto& child : *v) stack.emplace_back(&child, depth + 1);
    }
  }
  return true;
}

Value Parse(std::string_view text) {
  auto parsed = ParseBounded(text);
  // A discarded value differs from a parsed null, so callers can test is_discarded(); the
  // failure's text and position are dropped.
  if (!parsed) return Value(Value::value_t::discarded);
  return std::move(*parsed);
}

}  // namespace base::json
