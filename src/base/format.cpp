/*
 * Expands a format text in one left-to-right pass, consuming arguments in order through a single
 * index. Each argument is rendered by visitors over its variant, giving its type name or default
 * form, and the result is padded and appended. Missing, unsuitable and surplus arguments become
 * markers inside the output, so a caller gets a text in those cases too, not an error.
 */
#include "base/format.h"

#include <cstdio>

namespace base {
namespace {

std::string TypeName(const Arg::Variant& v) {
  struct {
    std::string operator()(const std::string&) { return "string"; }
    std::string operator()(int64_t) { return "int"; }
    std::string operator()(uint64_t) { return "uint"; }
    std::string operator()(double) { return "float64"; }
    std::string operator()(bool) { return "bool"; }
    std::string operator()(const json::Value& j) {
      switch (j.type()) {
        case json::Value::value_t::object: return "map[string]interface {}";
        case json::Value::value_t::array: return "[]interface {}";
        case json::Value::value_t::string: return "string";
        case json::Value::value_t::boolean: return "bool";
        // All three stored number kinds share one name, so 500 and 500.5 both report float64. JSON
        // null ends in the default branch as <nil>.
        case json::Value::value_t::number_float:
        case json::Value::value_t::number_integer:
        case json::Value::value_t::number_unsigned: return "float64";
        default: return "<nil>";
      }
    }
  } visitor;
  return std::visit(visitor, v);
}

std::string DefaultForm(const Arg::Variant& v) {
  struct {
    std::string operator()(const std::string& s) { return s; }
    std::string operator()(int64_t i) { return std::to_string(i); }
    std::string operator()(uint64_t i) { return std::to_string(i); }
    std::string operator()(double d) { return json::NotationNumber(d); }
    std::string operator()(bool b) { return b ? "true" : "false"; }
    std::string operator()(const json::Value& j) { return json::Notation(j); }
  } visitor;
  return std::visit(visitor, v);
}

// Returns false when the argument is not an integer.
bool IntegerForm(const Arg::Variant& v, std::string& out) {
  if (auto* i = std::get_if<int64_t>(&v)) {
    out = std::to_string(*i);
    return true;
  }
  if (auto* u = std::get_if<uint64_t>(&v)) {
    out = std::to_string(*u);
    return true;
  }
  if (auto* j = std::get_if<json::Value>(&v)) {
    // True for signed and unsigned JSON integers alike; a JSON 5.0 is stored as a float and is
    // refused.
    if (j->is_number_integer()) {
      out = j->dump();
      return true;
    }
  }
  // Texts, doubles, booleans and other JSON end here with out untouched, and Sprintf then writes
  // the mismatch marker.
  return false;
}

void Pad(std::string& out, const std::string& text, int width, bool left) {
  // The subtraction is signed so that a text longer than the width gives a negative pad and is
  // appended whole; in size_t it would wrap to a huge count. Width counts bytes: a three-byte
  // character in width 5 gets two blanks.
  int pad = width - static_cast<int>(text.size());
  if (pad > 0 && !left) out.append(static_cast<size_t>(pad), ' ');
  out += text;
  if (pad > 0 && left) out.append(static_cast<size_t>(pad), ' ');
}

}  // namespace

std::string Quote(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    // Plain char may be signed; without this cast a byte such as 0xFF would be negative, pass the
    // control-byte test and index outside the hex table.
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
      continue;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    // Keep valid multi-byte UTF-8 sequences as they are; escape stray bytes.
    size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // The length check comes first, so the loop below cannot read past the end when a sequence is
    // cut short.
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok) {
      out.append(s.substr(i, len));
      // The loop's own increment steps over the last byte of the sequence.
      i += len - 1;
    } else {
      // Only the lead byte is escaped; the bytes after it are examined afresh, so 0xE6 followed by
      // 'A' gives \xe6A.
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    }
  }
  return out + "\"";
}

std::string Sprintf(std::string_view format, const std::vector<Arg>& args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i + 1 >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    bool left = false;
    int width = 0;
    size_t j = i + 1;
    while (j < format.size() && format[j] == '-') left = true, ++j;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') width = width * 10 + (format[j++] - '0');
    // Flags or a width ran to the end, as in "%-5". The break leaves the main loop, yet the
    // surplus check after it still runs.
    if (j >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = format[j];
    // Moves past flags, width and verb now, because the branches below leave by continue.
    i = j;
    // Handled before any argument is taken, so "%%" uses none; a width given here is dropped.
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    if (next >= args.size()) {
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    // The argument is consumed before the verb is looked at, so an unknown or unsuitable verb
    // still uses it up and later verbs stay aligned.
    const Arg::Variant& v = args[next++].value();
    std::string text;
    switch (verb) {
      case 'v': text = DefaultForm(v); break;
      case 's':
        if (auto* s = std::get_if<std::string>(&v)) {
          text = *s;
        } else if (auto* j2 = std::get_if<json::Value>(&v); j2 && j2->is_string()) {
          text = j2->get<std::string>();
        } else {
          text = "%!s(" + TypeName(v) + "=" + DefaultForm(v) + ")";
        }
        break;
      case 'd':
        if (!IntegerForm(v, text)) text = "%!d(" + TypeName(v) + "=" + DefaultForm(v) + ")";
        break;
      case 'q':
        if (auto* s = std::get_if<std::string>(&v)) {
          text = Quote(*s);
        } else if (auto* j2 = std::get_if<json::Value>(&v); j2 && j2->is_string()) {
          text = Quote(j2->get<std::string>());
        } else {
          text = "%!q(" + TypeName(v) + "=" + DefaultForm(v) + ")";
        }
        break;
      case 'T': text = TypeName(v); break;
      // An unknown verb keeps its letter: "%x" with 7 gives "%!x(int=7)".
      default: text = std::string("%!") + verb + "(" + TypeName(v) + "=" + DefaultForm(v) + ")";
    }
    // Mismatch markers are padded like ordinary replacements, whereas the MISSING marker above
    // bypasses this step.
    Pad(out, text, width, left);
  }
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += TypeName(args[k].value()) + "=" + DefaultForm(args[k].value());
    }
    out += ")";
  }
  return out;
}

}  // namespace base
