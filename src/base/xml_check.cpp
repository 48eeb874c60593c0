#include "base/xml_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/encoding.h"
#include "base/encoding_labels.h"
#include "base/text_scan.h"

namespace base {
namespace {

using text_scan::DecodeUtf8;
using text_scan::FindSpecial;
using text_scan::LineAt;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsNameStartNonAscii(char32_t c) {
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameCharNonAscii(char32_t c) {
  return IsNameStartNonAscii(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// ASCII classes of the Name production: 1 may start a name, 2 may continue one.
constexpr std::array<uint8_t, 128> kAsciiName = [] {
  std::array<uint8_t, 128> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = 3;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = 3;
  t['_'] = t[':'] = 3;
  for (int c = '0'; c <= '9'; ++c) t[c] = 2;
  t['-'] = t['.'] = 2;
  return t;
}();

std::string CodePoint(char32_t c) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string digits;
  for (; c != 0 || digits.size() < 4; c >>= 4) digits.insert(digits.begin(), kHex[c & 15]);
  return "U+" + digits;
}

std::string ByteHex(unsigned char b) {
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[b >> 4] + kHex[b & 15];
}

std::unexpected<Error> FailAt(std::string_view text, size_t at, const std::string& what) {
  return Fail("line " + std::to_string(LineAt(text, at)) + ": " + what);
}

// ---------------------------------------------------------------------------------------------
// XML declaration

struct XmlDecl {
  size_t end = 0;          // offset just past "?>", 0 without a declaration
  std::string encoding;    // the label as written, empty when not declared
  size_t encoding_at = 0;  // offset of the label
};

// Reads the XML declaration at the very start of `text` (after any byte-order mark). Only ASCII is
// looked at, so this works on the raw bytes of any ASCII-compatible encoding.
Result<XmlDecl> ParseXmlDecl(std::string_view text) {
  XmlDecl decl;
  if (!text.starts_with("<?xml")) return decl;
  if (text.size() > 5) {
    const unsigned char next = static_cast<unsigned char>(text[5]);
    if (next >= 0x80 || (kAsciiName[next] & 2)) return decl;  // a processing instruction like <?xml-stylesheet
  }
  size_t q = 5;
  auto fail = [&](const std::string& what) { return FailAt(text, q, what); };
  enum { kNone, kVersion, kEncoding, kStandalone } last = kNone;
  for (;;) {
    const size_t before = q;
    while (q < text.size() && IsSpace(text[q])) ++q;
    if (text.substr(q).starts_with("?>")) {
      if (last == kNone) return fail("XML declaration without version");
      decl.end = q + 2;
      return decl;
    }
    if (q >= text.size()) return fail("XML declaration not closed");
    if (q == before) return fail("malformed XML declaration");
    const size_t name_at = q;
    while (q < text.size() && text[q] >= 'a' && text[q] <= 'z') ++q;
    const std::string_view name = text.substr(name_at, q - name_at);
    while (q < text.size() && IsSpace(text[q])) ++q;
    if (q >= text.size() || text[q] != '=') return fail("malformed XML declaration");
    ++q;
    while (q < text.size() && IsSpace(text[q])) ++q;
    if (q >= text.size() || (text[q] != '"' && text[q] != '\'')) {
      return fail("value in XML declaration is not quoted");
    }
    const char quote = text[q++];
    const size_t value_at = q;
    while (q < text.size() && text[q] != quote && text[q] != '>') ++q;
    if (q >= text.size() || text[q] != quote) return fail("malformed XML declaration");
    const std::string_view value = text.substr(value_at, q - value_at);
    ++q;
    if (name == "version" && last == kNone) {
      const bool ok =
          value.size() > 2 && value.starts_with("1.") && std::all_of(value.begin() + 2, value.end(), IsDigit);
      if (!ok) return fail("unsupported XML version \"" + std::string(value) + "\"");
      last = kVersion;
    } else if (name == "encoding" && last == kVersion) {
      auto enc_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '.' || c == '_' || c == '-';
      };
      const bool ok = !value.empty() &&
                      ((value[0] >= 'a' && value[0] <= 'z') || (value[0] >= 'A' && value[0] <= 'Z')) &&
                      std::all_of(value.begin(), value.end(), enc_char);
      if (!ok) return fail("malformed encoding name \"" + std::string(value) + "\" in XML declaration");
      decl.encoding = std::string(value);
      decl.encoding_at = value_at;
      last = kEncoding;
    } else if (name == "standalone" && (last == kVersion || last == kEncoding)) {
      if (value != "yes" && value != "no") return fail("standalone must be \"yes\" or \"no\"");
      last = kStandalone;
    } else if (last == kNone) {
      return fail("XML declaration must begin with version");
    } else {
      return fail("unexpected \"" + std::string(name) + "\" in XML declaration");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The well-formedness scan over UTF-8 text

class Checker {
 public:
  // `counts`, when given, receives the test cases and their outcomes as the elements are read.
  explicit Checker(std::string_view text, XmlTestCounts* counts = nullptr)
      : text_(text), end_(text.data() + text.size()), counts_(counts) {}

  // Scans from `start` (just past any XML declaration) to the end.
  Result<void> Run(size_t start);

 private:
  // Every step below takes `p` at the first byte of its construct and, on success, leaves it just
  // past the construct; on failure it records the first error and returns false.
  bool Markup(const char*& p);
  bool StartTag(const char*& p);
  bool EndTag(const char*& p);
  bool AttributeValue(const char*& p, std::string_view attribute, std::string_view element);
  bool Reference(const char*& p);
  bool Comment(const char*& p);
  bool ProcessingInstruction(const char*& p);
  bool CData(const char*& p);
  bool Doctype(const char*& p);
  // Accepts the one character at p (a control byte or the start of a non-ASCII character) when
  // it is a legal XML character in valid UTF-8.
  bool Char(const char*& p);
  // Returns the end of the Name starting at p (== p when none starts there), or nullptr after
  // recording an error for invalid UTF-8.
  const char* ScanName(const char* p);

  const char* SkipSpace(const char* p) const {
    while (p < end_ && IsSpace(*p)) ++p;
    return p;
  }
  bool StartsWith(const char* p, std::string_view s) const {
    return static_cast<size_t>(end_ - p) >= s.size() && std::string_view(p, s.size()) == s;
  }
  size_t Line(const char* at) const { return LineAt(text_, static_cast<size_t>(at - text_.data())); }
  bool Error(const char* at, const std::string& what) {
    if (!error_) error_ = FailAt(text_, static_cast<size_t>(at - text_.data()), what).error();
    return false;
  }
  std::string Unexpected(const char* at) const {
    if (at >= end_) return "unexpected end of input";
    const auto c = static_cast<unsigned char>(*at);
    if (c > 0x20 && c < 0x7F) return std::string("unexpected character '") + static_cast<char>(c) + "'";
    return "unexpected character " + (c < 0x80 ? CodePoint(c) : ByteHex(c));
  }

  std::string_view text_;
  const char* end_;
  // Names of the open elements, innermost last; each view points into the text, which also
  // tells where its start tag is.
  std::vector<std::string_view> open_;
  std::vector<std::string_view> attributes_;
  std::unordered_set<std::string_view> attribute_set_;
  bool seen_element_ = false;
  bool seen_doctype_ = false;
  std::optional<base::Error> error_;
  XmlTestCounts* counts_;  // null: nothing is counted

  // Counts the element `name` that has just started inside the element `parent` ("" at the top).
  void Count(std::string_view name, std::string_view parent, bool top);
};

Result<void> Checker::Run(size_t start) {
  const char* p = text_.data() + start;
  for (;;) {
    p = FindSpecial<'<', '&', ']', true>(p, end_);
    if (p >= end_) break;
    bool ok = true;
    switch (*p) {
      case '<': ok = Markup(p); break;
      case '&': ok = Reference(p); break;
      case ']':
        if (StartsWith(p, "]]>")) {
          ok = Error(p, "\"]]>\" is not allowed in text");
        } else {
          ++p;
        }
        break;
      default: ok = Char(p);
    }
    if (!ok) return std::unexpected(*error_);
  }
  if (!open_.empty()) {
    const std::string_view name = open_.back();
    Error(name.data(), "element <" + std::string(name) + "> is not closed before the end of the document");
    return std::unexpected(*error_);
  }
  return {};
}

bool Checker::Char(const char*& p) {
  const auto b = static_cast<unsigned char>(*p);
  if (b < 0x80) {
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
      return Error(p, "character " + CodePoint(b) + " is not allowed in XML");
    }
    ++p;
    return true;
  }
  char32_t c;
  const int n = DecodeUtf8(p, end_, &c);
  if (n == 0) return Error(p, "byte " + ByteHex(b) + " is not valid UTF-8");
  if (!IsXmlChar(c)) return Error(p, "character " + CodePoint(c) + " is not allowed in XML");
  p += n;
  return true;
}

const char* Checker::ScanName(const char* p) {
  bool first = true;
  while (p < end_) {
    const auto b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
      if (!(kAsciiName[b] & (first ? 1 : 2))) break;
      ++p;
    } else {
      char32_t c;
      const int n = DecodeUtf8(p, end_, &c);
      if (n == 0) {
        Error(p, "byte " + ByteHex(b) + " is not valid UTF-8");
        return nullptr;
      }
      if (!(first ? IsNameStartNonAscii(c) : IsNameCharNonAscii(c))) break;
      p += n;
    }
    first = false;
  }
  return p;
}

bool Checker::Markup(const char*& p) {
  if (p + 1 >= end_) return Error(p, "'<' at the end of the document");
  switch (p[1]) {
    case '/': return EndTag(p);
    case '?': return ProcessingInstruction(p);
    case '!':
      if (StartsWith(p, "<!--")) return Comment(p);
      if (StartsWith(p, "<![CDATA[")) return CData(p);
      if (StartsWith(p, "<!DOCTYPE")) return Doctype(p);
      return Error(p, "malformed markup after \"<!\"");
    default: return StartTag(p);
  }
}

bool Checker::StartTag(const char*& p) {
  const char* tag = p;
  const char* name_end = ScanName(p + 1);
  if (name_end == nullptr) return false;
  if (name_end == p + 1) return Error(p, "'<' is not followed by an element name (write it as &lt; in text)");
  const std::string_view name(p + 1, static_cast<size_t>(name_end - (p + 1)));
  // Spelled out only for error texts, so that the common path allocates nothing.
  const auto element = [name] { return "<" + std::string(name) + ">"; };
  attributes_.clear();
  if (!attribute_set_.empty()) attribute_set_.clear();
  if (counts_) Count(name, open_.empty() ? std::string_view() : open_.back(), open_.empty());
  const char* q = name_end;
  for (;;) {
    const char* s = SkipSpace(q);
    if (s >= end_) return Error(tag, "start tag " + element() + " is not closed");
    if (*s == '>') {
      open_.push_back(name);
      q = s + 1;
      break;
    }
    if (*s == '/') {
      if (s + 1 < end_ && s[1] == '>') {
        q = s + 2;
        break;
      }
      return Error(s, "malformed start tag " + element() + ": '/' not followed by '>'");
    }
    if (s == q) return Error(s, "malformed start tag " + element() + ": " + Unexpected(s));
    const char* attr_end = ScanName(s);
    if (attr_end == nullptr) return false;
    if (attr_end == s) return Error(s, "malformed start tag " + element() + ": " + Unexpected(s));
    const std::string_view attr(s, static_cast<size_t>(attr_end - s));
    // Few elements have many attributes: compare directly until a set pays off.
    bool duplicate = false;
    if (attributes_.size() < 16) {
      duplicate = std::find(attributes_.begin(), attributes_.end(), attr) != attributes_.end();
      attributes_.push_back(attr);
      if (attributes_.size() == 16) attribute_set_.insert(attributes_.begin(), attributes_.end());
    } else {
      duplicate = !attribute_set_.insert(attr).second;
    }
    if (duplicate) return Error(s, "duplicate attribute \"" + std::string(attr) + "\" in start tag " + element());
    s = SkipSpace(attr_end);
    if (s >= end_ || *s != '=') {
      return Error(s, "attribute \"" + std::string(attr) + "\" of " + element() + " has no value");
    }
    s = SkipSpace(s + 1);
    if (s >= end_ || (*s != '"' && *s != '\'')) {
      return Error(s, "value of attribute \"" + std::string(attr) + "\" of " + element() + " is not quoted");
    }
    if (!AttributeValue(s, attr, name)) return false;
    q = s;
  }
  seen_element_ = true;
  p = q;
  return true;
}

void Checker::Count(std::string_view name, std::string_view parent, bool top) {
  if (top && !seen_element_) counts_->junit = name == "testsuite" || name == "testsuites";
  if (name == "testcase") {
    ++counts_->tests;
  } else if (parent == "testcase") {
    if (name == "failure") ++counts_->failures;
    if (name == "error") ++counts_->errors;
    if (name == "skipped") ++counts_->skipped;
  }
}

bool Checker::AttributeValue(const char*& p, std::string_view attribute, std::string_view element) {
  const char* open_quote = p;
  const char quote = *p;
  const char* q = p + 1;
  for (;;) {
    q = quote == '"' ? FindSpecial<'"', '<', '&', true>(q, end_) : FindSpecial<'\'', '<', '&', true>(q, end_);
    if (q >= end_) {
      return Error(open_quote, "value of attribute \"" + std::string(attribute) + "\" of <" + std::string(element) +
                                   "> is not closed");
    }
    if (*q == quote) {
      p = q + 1;
      return true;
    }
    if (*q == '<') return Error(q, "'<' is not allowed in attribute values (write it as &lt;)");
    if (!(*q == '&' ? Reference(q) : Char(q))) return false;
  }
}

bool Checker::Reference(const char*& p) {
  const char* r = p + 1;
  if (r < end_ && *r == '#') {
    ++r;
    const bool hex = r < end_ && *r == 'x';
    if (hex) ++r;
    const char* digits = r;
    uint32_t value = 0;
    for (; r < end_ && (hex ? IsHexDigit(*r) : IsDigit(*r)); ++r) {
      const uint32_t d = IsDigit(*r) ? uint32_t(*r - '0') : uint32_t((*r | 0x20) - 'a' + 10);
      value = std::min<uint32_t>(value * (hex ? 16 : 10) + d, 0x110000);  // saturate: no overflow
    }
    if (r == digits || r >= end_ || *r != ';') return Error(p, "malformed character reference");
    if (!IsXmlChar(value)) {
      return Error(p, "character reference " + std::string(p, static_cast<size_t>(r + 1 - p)) +
                          " refers to a character that is not allowed in XML");
    }
    p = r + 1;
    return true;
  }
  const char* name_end = ScanName(r);
  if (name_end == nullptr) return false;
  if (name_end == r || name_end >= end_ || *name_end != ';') {
    return Error(p, "'&' is not the start of an entity or character reference (write it as &amp;)");
  }
  const std::string_view name(r, static_cast<size_t>(name_end - r));
  if (name != "amp" && name != "lt" && name != "gt" && name != "apos" && name != "quot") {
    return Error(p, "undefined entity &" + std::string(name) + ";");
  }
  p = name_end + 1;
  return true;
}

bool Checker::Comment(const char*& p) {
  const char* start = p;
  const char* q = p + 4;
  for (;;) {
    q = FindSpecial<'-', '-', '-', true>(q, end_);
    if (q >= end_) return Error(start, "comment is not closed");
    if (*q != '-') {
      if (!Char(q)) return false;
      continue;
    }
    if (q + 1 < end_ && q[1] == '-') {
      if (q + 2 >= end_) return Error(start, "comment is not closed");
      if (q[2] != '>') return Error(q, "\"--\" is not allowed inside a comment");
      p = q + 3;
      return true;
    }
    ++q;
  }
}

bool Checker::ProcessingInstruction(const char*& p) {
  const char* start = p;
  const char* target_end = ScanName(p + 2);
  if (target_end == nullptr) return false;
  if (target_end == p + 2) return Error(p, "processing instruction without a target name");
  const std::string_view target(p + 2, static_cast<size_t>(target_end - (p + 2)));
  if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l') {
    return Error(p, "XML declaration is allowed only at the start of the document");
  }
  const char* q = target_end;
  if (StartsWith(q, "?>")) {
    p = q + 2;
    return true;
  }
  if (q >= end_ || (*q == '?' && q + 1 >= end_)) return Error(start, "processing instruction is not closed");
  if (!IsSpace(*q)) return Error(q, "malformed processing instruction: " + Unexpected(q));
  for (;;) {
    q = FindSpecial<'?', '?', '?', true>(q, end_);
    if (q >= end_) return Error(start, "processing instruction is not closed");
    if (*q != '?') {
      if (!Char(q)) return false;
      continue;
    }
    if (StartsWith(q, "?>")) {
      p = q + 2;
      return true;
    }
    ++q;
  }
}

bool Checker::CData(const char*& p) {
  const char* start = p;
  const char* q = p + 9;
  for (;;) {
    q = FindSpecial<']', ']', ']', true>(q, end_);
    if (q >= end_) return Error(start, "CDATA section is not closed");
    if (*q != ']') {
      if (!Char(q)) return false;
      continue;
    }
    if (StartsWith(q, "]]>")) {
      p = q + 3;
      return true;
    }
    ++q;
  }
}

bool Checker::Doctype(const char*& p) {
  const char* start = p;
  if (seen_element_ || !open_.empty()) return Error(p, "DOCTYPE declaration after the first element");
  if (seen_doctype_) return Error(p, "second DOCTYPE declaration");
  seen_doctype_ = true;
  const char* q = p + 9;
  if (q >= end_ || !IsSpace(*q)) return Error(q, "malformed DOCTYPE declaration: " + Unexpected(q));
  q = SkipSpace(q);
  const char* name_end = ScanName(q);
  if (name_end == nullptr) return false;
  if (name_end == q) return Error(q, "DOCTYPE declaration without a root element name");
  q = name_end;
  // The rest (external identifier, internal subset) is skipped, keeping track of literals,
  // comments and processing instructions so that a '>' or bracket inside them ends nothing.
  int depth = 0;
  for (;;) {
    if (q >= end_) return Error(start, "DOCTYPE declaration is not closed");
    const char c = *q;
    if (c == '"' || c == '\'') {
      const char* literal = q++;
      while (q < end_ && *q != c) {
        if (static_cast<unsigned char>(*q) < 0x20 || static_cast<unsigned char>(*q) >= 0x80) {
          if (!Char(q)) return false;
        } else {
          ++q;
        }
      }
      if (q >= end_) return Error(literal, "quoted text in DOCTYPE declaration is not closed");
      ++q;
    } else if (c == '[') {
      ++depth;
      ++q;
    } else if (c == ']') {
      if (depth == 0) return Error(q, "unbalanced ']' in DOCTYPE declaration");
      --depth;
      ++q;
    } else if (c == '>' && depth == 0) {
      p = q + 1;
      return true;
    } else if (c == '<' && depth > 0 && StartsWith(q, "<!--")) {
      if (!Comment(q)) return false;
    } else if (c == '<' && depth > 0 && StartsWith(q, "<?")) {
      if (!ProcessingInstruction(q)) return false;
    } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) {
      if (!Char(q)) return false;
    } else {
      ++q;
    }
  }
}

bool Checker::EndTag(const char*& p) {
  const char* name_end = ScanName(p + 2);
  if (name_end == nullptr) return false;
  if (name_end == p + 2) return Error(p, "malformed end tag: " + Unexpected(p + 2));
  const std::string_view name(p + 2, static_cast<size_t>(name_end - (p + 2)));
  const char* q = SkipSpace(name_end);
  if (q >= end_ || *q != '>') return Error(q, "malformed end tag </" + std::string(name) + ">: " + Unexpected(q));
  if (open_.empty()) return Error(p, "end tag </" + std::string(name) + "> without a matching start tag");
  if (open_.back() != name) {
    return Error(p, "end tag </" + std::string(name) + "> does not match start tag <" + std::string(open_.back()) +
                        "> on line " + std::to_string(Line(open_.back().data())));
  }
  open_.pop_back();
  p = q + 1;
  return true;
}

}  // namespace

namespace {

Result<void> Check(std::string_view document, XmlTestCounts* counts) {
  std::string decoded;  // the UTF-8 form, when the document is in another encoding
  std::string_view text = document;
  bool bom = false;
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
    bom = true;
  } else if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    auto utf8 = DecodeUtf16(text.substr(2), text[0] == '\xFE');
    if (!utf8) return std::unexpected(utf8.error());
    decoded = std::move(*utf8);
    text = decoded;
    bom = true;
  }

  auto decl = ParseXmlDecl(text);
  if (!decl) return std::unexpected(decl.error());
  if (!decl->encoding.empty()) {
    // The label must name an encoding even when a byte-order mark has already decided it.
    const std::string_view encoding = LookupEncodingLabel(decl->encoding);
    const std::string label = "\"" + decl->encoding + "\"";
    if (encoding.empty()) return FailAt(text, decl->encoding_at, "unknown encoding " + label);
    if (encoding == "replacement") {
      return FailAt(text, decl->encoding_at, "encoding " + label + " cannot be decoded (it is a replacement label)");
    }
    if (!bom && encoding != "utf-8") {
      if (encoding == "utf-16le" || encoding == "utf-16be") {
        return FailAt(text, decl->encoding_at,
                      "encoding " + label + " declared, but the document has no UTF-16 byte-order mark");
      }
      auto utf8 = DecodeToUtf8(text, encoding);
      if (!utf8) return std::unexpected(utf8.error());
      decoded = std::move(*utf8);
      text = decoded;
      decl = ParseXmlDecl(text);
      if (!decl) return std::unexpected(decl.error());
    }
  }
  return Checker(text, counts).Run(decl->end);
}

}  // namespace

Result<void> CheckXml(std::string_view document) { return Check(document, nullptr); }

Result<void> CheckXml(std::string_view document, XmlTestCounts& counts) {
  counts = XmlTestCounts{};
  return Check(document, &counts);
}

}  // namespace base

namespace base {

// For now the pieces are gathered and checked whole at the end; the interface is what the upload
// builds on.
struct XmlStreamCheck::State {
  XmlTestCounts* counts;
  std::string bytes;
};

XmlStreamCheck::XmlStreamCheck(XmlTestCounts* counts) : state_(std::make_unique<State>(State{counts, {}})) {
  if (counts) *counts = XmlTestCounts{};
}
XmlStreamCheck::~XmlStreamCheck() = default;

Result<void> XmlStreamCheck::Feed(std::string_view bytes) {
  state_->bytes.append(bytes);
  return {};
}

Result<void> XmlStreamCheck::Finish() {
  return state_->counts ? CheckXml(state_->bytes, *state_->counts) : CheckXml(state_->bytes);
}

}  // namespace base
