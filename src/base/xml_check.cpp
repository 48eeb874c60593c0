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

// kAsciiName over every byte value: 0 from 0x80 on.
constexpr std::array<uint8_t, 256> kNameByte = [] {
  std::array<uint8_t, 256> t{};
  for (size_t c = 0; c < kAsciiName.size(); ++c) t[c] = kAsciiName[c];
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
// The well-formedness scan over UTF-8 text, fed in pieces
//
// The text goes through windows: a piece, or the bytes a piece left unfinished joined to the first
// bytes of the next. Every step below takes `p` at the first byte of its construct. It either
// finishes the construct (or a resumable part of it: a run of text, of a comment, of an attribute
// value...), moves `p` past it and returns kOk; or finds that the window ends before it can tell
// and, unless the window ends the document, returns kMore with `p` at the start of the token it
// could not finish (everything before is done, and a token left unfinished changed nothing), so
// that the next window starts there; or records the first error and returns kError. With the
// last window every step decides, exactly as over the whole document.
//
// What is kept between windows is the mode (where in the grammar the next window resumes), the
// open elements (names owned, with the line of each start tag), the start tag being read (its
// name and attribute names), the lines of the starts that errors name, and the line count. The
// bytes kept whole are only those of one unfinished token: a character, a reference, a name, the
// head of a tag (opener and name; for an end tag up to its '>'), the start of a DOCTYPE up to
// its root name. Text, comments, CDATA sections, processing instruction bodies, attribute values,
// the spaces between attributes and the rest of a DOCTYPE are resumed, never held.

enum class St : uint8_t { kOk, kMore, kError };

// A position that an error may name later: its offset in the current window until the window is
// left, its line after.
struct Mark {
  uint64_t value = 0;
  bool is_line = false;
};

class Checker {
 public:
  // `counts`, when given, receives the test cases and their outcomes as the elements are read.
  explicit Checker(XmlTestCounts* counts) : counts_(counts) {}

  // Counts the lines of text before the first byte checked (the XML declaration).
  void Skip(std::string_view text) { lines_.Add(text.data(), text.data() + text.size()); }
  // Checks the next piece; `last` when it ends the document. False after an error, which then
  // stays.
  bool Feed(std::string_view piece, bool last);
  const base::Error& error() const { return *error_; }

 private:
  enum class Mode : uint8_t {
    kContent,   // text between markup
    kTagSpace,  // start tag, after its name or a value (tag_space_: spaces seen since)
    kTagEq,     // after an attribute name: spaces, then '='
    kTagQuote,  // after '=': spaces, then the opening quote
    kValue,     // inside an attribute value
    kComment,   // comment body
    kPi,        // processing instruction body, after the target
    kCData,     // CDATA section body
    kDoctype,   // DOCTYPE after the root name: external identifier, internal subset
    kLiteral,   // quoted text in a DOCTYPE
  };

  // Scans the window [begin, end) from its start; on kMore, `*stop` is where the next window must
  // start.
  St Window(const char* begin, const char* end, bool last, const char** stop);
  // Leaves the window at `stop`: marks become lines, the line count moves to `stop`.
  void Leave(const char* stop);

  St Content(const char*& p);
  St Markup(const char*& p);
  St StartTag(const char*& p);
  St Tag(const char*& p);
  [[gnu::always_inline]] St Value(const char*& p);
  St EndTag(const char*& p);
  St Reference(const char*& p);
  St CommentBody(const char*& p);
  St PiStart(const char*& p);
  St PiBody(const char*& p);
  St CDataBody(const char*& p);
  St DoctypeStart(const char*& p);
  St DoctypeBody(const char*& p);
  St Literal(const char*& p);
  // Accepts the one character at p (a control byte or the start of a non-ASCII character) when
  // it is a legal XML character in valid UTF-8.
  St Char(const char*& p);
  // Scans the Name starting at p into *name_end (== p when none starts there).
  [[gnu::always_inline]] St ScanName(const char* p, const char** name_end);

  // Where the run starting at p goes on, when the last window ended in it.
  const char* Resume(const char* p) const {
    return static_cast<size_t>(p - begin_) == resume_.at ? p + resume_.done : p;
  }
  St CutRun(const char* from, const char* at, uint32_t value = 0) {
    cut_ = Run{static_cast<size_t>(from - begin_), static_cast<size_t>(at - from), value};
    return St::kMore;
  }
  const char* SkipSpace(const char* p) const {
    while (p < end_ && IsSpace(*p)) ++p;
    return p;
  }
  bool StartsWith(const char* p, std::string_view s) const {
    return static_cast<size_t>(end_ - p) >= s.size() && std::string_view(p, s.size()) == s;
  }
  // Whether the window ends inside what may still become `s` at p: wait for more.
  bool CutPrefix(const char* p, std::string_view s) const {
    const auto avail = static_cast<size_t>(end_ - p);
    return !last_ && avail < s.size() && s.starts_with(std::string_view(p, avail));
  }
  uint64_t Line(const char* at) const {
    text_scan::LineTracker l = lines_;
    l.Add(begin_, at);
    return l.LineBefore(at < end_ ? static_cast<unsigned char>(*at) : -1);
  }
  Mark MarkAt(const char* at) const { return Mark{static_cast<uint64_t>(at - begin_), false}; }
  uint64_t LineOf(const Mark& m) const { return m.is_line ? m.value : Line(begin_ + m.value); }
  St Error(uint64_t line, const std::string& what) {
    if (!error_) error_ = base::Error("line " + std::to_string(line) + ": " + what);
    return St::kError;
  }
  St Error(const char* at, const std::string& what) { return Error(Line(at), what); }
  std::string Unexpected(const char* at) const {
    if (at >= end_) return "unexpected end of input";
    const auto c = static_cast<unsigned char>(*at);
    if (c > 0x20 && c < 0x7F) return std::string("unexpected character '") + static_cast<char>(c) + "'";
    return "unexpected character " + (c < 0x80 ? CodePoint(c) : ByteHex(c));
  }
  std::string_view Top() const {
    return std::string_view(names_).substr(names_.size() - open_.back().size, open_.back().size);
  }
  std::string TagText() const { return "<" + tag_name_ + ">"; }
  std::string_view Attribute() const {
    const uint32_t from = attr_ends_.size() > 1 ? attr_ends_[attr_ends_.size() - 2] : 0;
    return std::string_view(attr_names_).substr(from, attr_ends_.back() - from);
  }
  // Counts the element `name` that has just started inside the element `parent` ("" at the top).
  void Count(std::string_view name, std::string_view parent, bool top);

  // The window.
  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  bool last_ = false;
  text_scan::LineTracker lines_;  // of the text before the window
  std::string carry_;             // the unfinished token, then the window it is finished in
  size_t carry_read_ = 0;         // how much of carry_ the last window over it read
  // A run inside the unfinished token (a name, digits, spaces) that a window ended in: where it
  // starts (an offset in the window) and how much of it was read, so that the next window goes
  // on from there rather than read a long run again each time.
  struct Run {
    size_t at = SIZE_MAX;
    size_t done = 0;
    uint32_t value = 0;  // of the digits read
  };
  Run resume_;  // for this window
  Run cut_;     // set by the run this window ended in

  Mode mode_ = Mode::kContent;
  Mode return_mode_ = Mode::kContent;  // where a comment or processing instruction returns to
  // The open elements, innermost last: their names one after the other in names_.
  struct Open {
    uint32_t size;
    Mark start;
  };
  std::string names_;
  std::vector<Open> open_;
  size_t open_marked_ = 0;  // open_[open_marked_...] started in this window
  // The start tag being read: its name, where it starts, the names of its attributes so far
  // (one after the other, ends in attr_ends_; a set once there are many).
  std::string tag_name_;
  Mark tag_start_;
  bool tag_space_ = false;
  std::string attr_names_;
  std::vector<uint32_t> attr_ends_;
  std::unordered_set<std::string> attr_set_;
  char quote_ = 0;    // of the attribute value or DOCTYPE literal being read
  Mark value_start_;  // its opening quote
  Mark construct_;    // start of the comment, processing instruction or CDATA section
  Mark doctype_;      // start of the DOCTYPE declaration
  int depth_ = 0;     // of brackets in the DOCTYPE
  bool seen_element_ = false;
  bool seen_doctype_ = false;
  std::optional<base::Error> error_;
  XmlTestCounts* counts_;  // null: nothing is counted
};

bool Checker::Feed(std::string_view piece, bool last) {
  if (error_) return false;
  // A token far longer than the pieces is not read again for each piece that adds to it: its
  // bytes gather until they have doubled since it was last read, so that a token of any length is
  // read a few times over, not once per piece (a name of a gigabyte followed by a gigabyte of
  // spaces would otherwise be read a thousand times). Short tokens are read again at once, so
  // their errors come with the piece that makes them certain.
  constexpr size_t kGatherFrom = size_t{64} << 10;
  if (!last && !carry_.empty() && carry_read_ >= kGatherFrom && carry_.size() + piece.size() < 2 * carry_read_) {
    carry_.append(piece);
    return true;
  }
  const char* stop = nullptr;
  size_t used = 0;
  // A token cut by the last piece: finish it in a window of its bytes and the first bytes of this
  // piece, as many again as it holds (at least 64), until the scan moves into the piece's own.
  while (!carry_.empty()) {
    const size_t add = std::min(piece.size() - used, std::max<size_t>(carry_.size(), 64));
    carry_.append(piece.data() + used, add);
    used += add;
    const St st = Window(carry_.data(), carry_.data() + carry_.size(), last && used == piece.size(), &stop);
    if (st == St::kError) return false;
    if (st == St::kOk) return true;
    Leave(stop);
    const size_t rest = static_cast<size_t>(carry_.data() + carry_.size() - stop);
    if (rest <= add) {
      used -= rest;
      carry_.clear();
      break;
    }
    carry_.erase(0, static_cast<size_t>(stop - carry_.data()));
    carry_read_ = carry_.size();
    if (used == piece.size()) return true;
  }
  const St st = Window(piece.data() + used, piece.data() + piece.size(), last, &stop);
  if (st == St::kError) return false;
  if (st == St::kOk) return true;
  Leave(stop);
  carry_.assign(stop, piece.data() + piece.size());
  carry_read_ = carry_.size();
  return true;
}

St Checker::Window(const char* begin, const char* end, bool last, const char** stop) {
  begin_ = begin;
  end_ = end;
  last_ = last;
  resume_ = cut_;
  cut_ = Run{};
  open_marked_ = open_.size();
  const char* p = begin;
  for (;;) {
    St st;
    switch (mode_) {
      case Mode::kContent: st = Content(p); break;
      case Mode::kTagSpace:
      case Mode::kTagEq:
      case Mode::kTagQuote: st = Tag(p); break;
      case Mode::kValue: st = Value(p); break;
      case Mode::kComment: st = CommentBody(p); break;
      case Mode::kPi: st = PiBody(p); break;
      case Mode::kCData: st = CDataBody(p); break;
      case Mode::kDoctype: st = DoctypeBody(p); break;
      case Mode::kLiteral: st = Literal(p); break;
    }
    if (st == St::kError) return st;
    if (st == St::kMore) {
      *stop = p;
      return st;
    }
    if (p >= end_ && mode_ == Mode::kContent && last_) {
      if (!open_.empty()) {
        return Error(LineOf(open_.back().start),
                     "element <" + std::string(Top()) + "> is not closed before the end of the document");
      }
      return St::kOk;
    }
  }
}

void Checker::Leave(const char* stop) {
  // Every mark set in this window is before `stop`; they are resolved in the order of the text,
  // the open elements first (their start tags come before anything still being read).
  text_scan::LineTracker l = lines_;
  const char* at = begin_;
  auto resolve = [&](Mark& m) {
    if (m.is_line) return;
    const char* to = begin_ + m.value;
    if (to < at) {  // out of order: count again from the start of the window
      l = lines_;
      at = begin_;
    }
    l.Add(at, to);
    at = to;
    m = Mark{l.LineBefore(static_cast<unsigned char>(*to)), true};
  };
  for (size_t i = open_marked_; i < open_.size(); ++i) resolve(open_[i].start);
  switch (mode_) {
    case Mode::kTagSpace:
    case Mode::kTagEq:
    case Mode::kTagQuote: resolve(tag_start_); break;
    case Mode::kValue:
      resolve(tag_start_);
      resolve(value_start_);
      break;
    case Mode::kComment:
    case Mode::kPi:
      if (return_mode_ == Mode::kDoctype) resolve(doctype_);
      resolve(construct_);
      break;
    case Mode::kCData: resolve(construct_); break;
    case Mode::kDoctype: resolve(doctype_); break;
    case Mode::kLiteral:
      resolve(doctype_);
      resolve(value_start_);
      break;
    case Mode::kContent: break;
  }
  l.Add(at, stop);
  lines_ = l;
  if (cut_.at != SIZE_MAX) cut_.at -= static_cast<size_t>(stop - begin_);
}

St Checker::Content(const char*& p) {
  for (;;) {
    p = FindSpecial<'<', '&', ']', true>(p, end_);
    if (p >= end_) return last_ ? St::kOk : St::kMore;
    St st;
    switch (*p) {
      case '<': st = Markup(p); break;
      case '&': st = Reference(p); break;
      case ']':
        if (end_ - p < 3 && !last_) return St::kMore;
        if (StartsWith(p, "]]>")) return Error(p, "\"]]>\" is not allowed in text");
        ++p;
        st = St::kOk;
        break;
      default: st = Char(p);
    }
    if (st != St::kOk) return st;
    if (mode_ != Mode::kContent) return St::kOk;
  }
}

St Checker::Char(const char*& p) {
  const auto b = static_cast<unsigned char>(*p);
  if (b < 0x80) {
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
      return Error(p, "character " + CodePoint(b) + " is not allowed in XML");
    }
    ++p;
    return St::kOk;
  }
  char32_t c;
  const int n = DecodeUtf8(p, end_, &c);
  if (n == 0) {
    if (!last_ && end_ - p < 4) return St::kMore;  // may be a character cut by the window
    return Error(p, "byte " + ByteHex(b) + " is not valid UTF-8");
  }
  if (!IsXmlChar(c)) return Error(p, "character " + CodePoint(c) + " is not allowed in XML");
  p += n;
  return St::kOk;
}

inline St Checker::ScanName(const char* p, const char** name_end) {
  const char* const start = p;
  p = Resume(p);
  // The first character, which has its own class.
  if (p == start && p < end_) {
    const auto b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
      if (!(kAsciiName[b] & 1)) {
        *name_end = p;
        return St::kOk;
      }
      ++p;
    } else {
      char32_t c;
      const int n = DecodeUtf8(p, end_, &c);
      if (n == 0) {
        if (!last_ && end_ - p < 4) return St::kMore;  // may be a character cut by the window
        return Error(p, "byte " + ByteHex(b) + " is not valid UTF-8");
      }
      if (!IsNameStartNonAscii(c)) {
        *name_end = p;
        return St::kOk;
      }
      p += n;
    }
  }
  for (;;) {
    while (p < end_ && (kNameByte[static_cast<unsigned char>(*p)] & 2)) ++p;
    if (p >= end_) {
      if (!last_) return CutRun(start, p);  // the name may go on
      break;
    }
    const auto b = static_cast<unsigned char>(*p);
    if (b < 0x80) break;
    char32_t c;
    const int n = DecodeUtf8(p, end_, &c);
    if (n == 0) {
      if (!last_ && end_ - p < 4) return CutRun(start, p);
      return Error(p, "byte " + ByteHex(b) + " is not valid UTF-8");
    }
    if (!IsNameCharNonAscii(c)) break;
    p += n;
  }
  *name_end = p;
  return St::kOk;
}

St Checker::Markup(const char*& p) {
  if (p + 1 >= end_) return last_ ? Error(p, "'<' at the end of the document") : St::kMore;
  switch (p[1]) {
    case '/': return EndTag(p);
    case '?': return_mode_ = Mode::kContent; return PiStart(p);
    case '!':
      if (StartsWith(p, "<!--")) {
        construct_ = MarkAt(p);
        return_mode_ = Mode::kContent;
        mode_ = Mode::kComment;
        p += 4;
        return St::kOk;
      }
      if (StartsWith(p, "<![CDATA[")) {
        construct_ = MarkAt(p);
        mode_ = Mode::kCData;
        p += 9;
        return St::kOk;
      }
      if (StartsWith(p, "<!DOCTYPE")) return DoctypeStart(p);
      if (CutPrefix(p, "<!--") || CutPrefix(p, "<![CDATA[") || CutPrefix(p, "<!DOCTYPE")) return St::kMore;
      return Error(p, "malformed markup after \"<!\"");
    default: return StartTag(p);
  }
}

St Checker::StartTag(const char*& p) {
  const char* name_end = nullptr;
  if (const St st = ScanName(p + 1, &name_end); st != St::kOk) return st;
  if (name_end == p + 1) return Error(p, "'<' is not followed by an element name (write it as &lt; in text)");
  tag_name_.assign(p + 1, name_end);
  tag_start_ = MarkAt(p);
  tag_space_ = false;
  attr_names_.clear();
  attr_ends_.clear();
  if (!attr_set_.empty()) attr_set_.clear();
  if (counts_) Count(tag_name_, open_.empty() ? std::string_view() : Top(), open_.empty());
  mode_ = Mode::kTagSpace;
  p = name_end;
  return Tag(p);
}

// The attributes of a start tag and its end, resumed in the mode the last window left. Works on
// copies of the position and the mode, stored back when it returns.
St Checker::Tag(const char*& p) {
  const char* q = p;
  Mode mode = mode_;
  bool space = tag_space_;
  const auto more = [&] {
    p = q;
    mode_ = mode;
    tag_space_ = space;
    return St::kMore;
  };
  for (;;) {
    if (mode == Mode::kTagSpace) {
      const char* s = SkipSpace(q);
      space = space || s != q;
      q = s;
      if (s >= end_) return last_ ? Error(LineOf(tag_start_), "start tag " + TagText() + " is not closed") : more();
      if (*s == '>') {
        names_ += tag_name_;
        open_.push_back(Open{static_cast<uint32_t>(tag_name_.size()), tag_start_});
        seen_element_ = true;
        mode_ = Mode::kContent;
        p = s + 1;
        return St::kOk;
      }
      if (*s == '/') {
        if (s + 1 < end_ && s[1] == '>') {
          seen_element_ = true;
          mode_ = Mode::kContent;
          p = s + 2;
          return St::kOk;
        }
        if (s + 1 >= end_ && !last_) return more();
        return Error(s, "malformed start tag " + TagText() + ": '/' not followed by '>'");
      }
      if (!space) return Error(s, "malformed start tag " + TagText() + ": " + Unexpected(s));
      const char* attr_end = nullptr;
      if (const St st = ScanName(s, &attr_end); st != St::kOk) return st == St::kMore ? more() : st;
      if (attr_end == s) return Error(s, "malformed start tag " + TagText() + ": " + Unexpected(s));
      const std::string_view attr(s, static_cast<size_t>(attr_end - s));
      // Few elements have many attributes: compare directly until a set pays off.
      bool duplicate = false;
      if (attr_ends_.size() < 16) {
        for (size_t i = 0, from = 0; i < attr_ends_.size() && !duplicate; from = attr_ends_[i++]) {
          duplicate = attr_ends_[i] - from == attr.size() &&
                      std::memcmp(attr_names_.data() + from, attr.data(), attr.size()) == 0;
        }
      } else {
        if (attr_set_.empty()) {
          for (size_t i = 0, from = 0; i < attr_ends_.size(); from = attr_ends_[i++]) {
            attr_set_.emplace(attr_names_, from, attr_ends_[i] - from);
          }
        }
        duplicate = !attr_set_.emplace(attr).second;
      }
      if (duplicate) {
        return Error(s, "duplicate attribute \"" + std::string(attr) + "\" in start tag " + TagText());
      }
      attr_names_ += attr;
      attr_ends_.push_back(static_cast<uint32_t>(attr_names_.size()));
      mode = Mode::kTagEq;
      q = attr_end;
    }
    if (mode == Mode::kTagEq) {
      const char* s = SkipSpace(q);
      q = s;
      if (s >= end_ && !last_) return more();
      if (s >= end_ || *s != '=') {
        return Error(s, "attribute \"" + std::string(Attribute()) + "\" of " + TagText() + " has no value");
      }
      mode = Mode::kTagQuote;
      q = s + 1;
    }
    if (mode == Mode::kTagQuote) {
      const char* s = SkipSpace(q);
      q = s;
      if (s >= end_ && !last_) return more();
      if (s >= end_ || (*s != '"' && *s != '\'')) {
        return Error(s, "value of attribute \"" + std::string(Attribute()) + "\" of " + TagText() + " is not quoted");
      }
      quote_ = *s;
      value_start_ = MarkAt(s);
      mode = Mode::kValue;
      q = s + 1;
    }
    // The value: its end moves the tag on, anything else returns as it is.
    mode_ = Mode::kValue;
    if (const St st = Value(q); st != St::kOk) {
      p = q;
      return st;
    }
    mode = Mode::kTagSpace;
    space = false;
  }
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

inline St Checker::Value(const char*& p) {
  for (;;) {
    p = quote_ == '"' ? FindSpecial<'"', '<', '&', true>(p, end_) : FindSpecial<'\'', '<', '&', true>(p, end_);
    if (p >= end_) {
      if (!last_) return St::kMore;
      return Error(LineOf(value_start_),
                   "value of attribute \"" + std::string(Attribute()) + "\" of " + TagText() + " is not closed");
    }
    if (*p == quote_) {
      mode_ = Mode::kTagSpace;
      tag_space_ = false;
      ++p;
      return St::kOk;
    }
    if (*p == '<') return Error(p, "'<' is not allowed in attribute values (write it as &lt;)");
    if (const St st = *p == '&' ? Reference(p) : Char(p); st != St::kOk) return st;
  }
}

St Checker::Reference(const char*& p) {
  const char* r = p + 1;
  if (r >= end_ && !last_) return St::kMore;
  if (r < end_ && *r == '#') {
    ++r;
    if (r >= end_ && !last_) return St::kMore;
    const bool hex = r < end_ && *r == 'x';
    if (hex) ++r;
    const char* digits = r;
    uint32_t value = Resume(r) != r ? resume_.value : 0;
    for (r = Resume(r); r < end_ && (hex ? IsHexDigit(*r) : IsDigit(*r)); ++r) {
      const uint32_t d = IsDigit(*r) ? uint32_t(*r - '0') : uint32_t((*r | 0x20) - 'a' + 10);
      value = std::min<uint32_t>(value * (hex ? 16 : 10) + d, 0x110000);  // saturate: no overflow
    }
    if (r >= end_ && !last_) return CutRun(digits, r, value);
    if (r == digits || r >= end_ || *r != ';') return Error(p, "malformed character reference");
    if (!IsXmlChar(value)) {
      return Error(p, "character reference " + std::string(p, static_cast<size_t>(r + 1 - p)) +
                          " refers to a character that is not allowed in XML");
    }
    p = r + 1;
    return St::kOk;
  }
  const char* name_end = nullptr;
  if (const St st = ScanName(r, &name_end); st != St::kOk) return st;
  if (name_end == r || name_end >= end_ || *name_end != ';') {
    return Error(p, "'&' is not the start of an entity or character reference (write it as &amp;)");
  }
  const std::string_view name(r, static_cast<size_t>(name_end - r));
  if (name != "amp" && name != "lt" && name != "gt" && name != "apos" && name != "quot") {
    return Error(p, "undefined entity &" + std::string(name) + ";");
  }
  p = name_end + 1;
  return St::kOk;
}

St Checker::CommentBody(const char*& p) {
  for (;;) {
    p = FindSpecial<'-', '-', '-', true>(p, end_);
    if (p >= end_) return last_ ? Error(LineOf(construct_), "comment is not closed") : St::kMore;
    if (*p != '-') {
      if (const St st = Char(p); st != St::kOk) return st;
      continue;
    }
    if (end_ - p < 3 && !last_) return St::kMore;
    if (p + 1 < end_ && p[1] == '-') {
      if (p + 2 >= end_) return Error(LineOf(construct_), "comment is not closed");
      if (p[2] != '>') return Error(p, "\"--\" is not allowed inside a comment");
      p += 3;
      mode_ = return_mode_;
      return St::kOk;
    }
    ++p;
  }
}

St Checker::PiStart(const char*& p) {
  const char* target_end = nullptr;
  if (const St st = ScanName(p + 2, &target_end); st != St::kOk) return st;
  if (target_end == p + 2) return Error(p, "processing instruction without a target name");
  const std::string_view target(p + 2, static_cast<size_t>(target_end - (p + 2)));
  if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l') {
    return Error(p, "XML declaration is allowed only at the start of the document");
  }
  const char* q = target_end;
  if (StartsWith(q, "?>")) {
    p = q + 2;
    mode_ = return_mode_;
    return St::kOk;
  }
  if (q + 1 >= end_ && !last_) return St::kMore;
  if (q >= end_ || (*q == '?' && q + 1 >= end_)) return Error(p, "processing instruction is not closed");
  if (!IsSpace(*q)) return Error(q, "malformed processing instruction: " + Unexpected(q));
  construct_ = MarkAt(p);
  mode_ = Mode::kPi;
  p = q;
  return St::kOk;
}

St Checker::PiBody(const char*& p) {
  for (;;) {
    p = FindSpecial<'?', '?', '?', true>(p, end_);
    if (p >= end_) return last_ ? Error(LineOf(construct_), "processing instruction is not closed") : St::kMore;
    if (*p != '?') {
      if (const St st = Char(p); st != St::kOk) return st;
      continue;
    }
    if (p + 1 >= end_ && !last_) return St::kMore;
    if (StartsWith(p, "?>")) {
      p += 2;
      mode_ = return_mode_;
      return St::kOk;
    }
    ++p;
  }
}

St Checker::CDataBody(const char*& p) {
  for (;;) {
    p = FindSpecial<']', ']', ']', true>(p, end_);
    if (p >= end_) return last_ ? Error(LineOf(construct_), "CDATA section is not closed") : St::kMore;
    if (*p != ']') {
      if (const St st = Char(p); st != St::kOk) return st;
      continue;
    }
    if (end_ - p < 3 && !last_) return St::kMore;
    if (StartsWith(p, "]]>")) {
      p += 3;
      mode_ = Mode::kContent;
      return St::kOk;
    }
    ++p;
  }
}

St Checker::DoctypeStart(const char*& p) {
  if (seen_element_ || !open_.empty()) return Error(p, "DOCTYPE declaration after the first element");
  if (seen_doctype_) return Error(p, "second DOCTYPE declaration");
  const char* q = p + 9;
  if (q >= end_ && !last_) return St::kMore;
  if (q >= end_ || !IsSpace(*q)) return Error(q, "malformed DOCTYPE declaration: " + Unexpected(q));
  const char* spaces = q;
  q = SkipSpace(Resume(q));
  if (q >= end_ && !last_) return CutRun(spaces, q);
  const char* name_end = nullptr;
  if (const St st = ScanName(q, &name_end); st != St::kOk) return st;
  if (name_end == q) return Error(q, "DOCTYPE declaration without a root element name");
  seen_doctype_ = true;
  doctype_ = MarkAt(p);
  depth_ = 0;
  mode_ = Mode::kDoctype;
  p = name_end;
  return St::kOk;
}

// The rest of a DOCTYPE (external identifier, internal subset) is skipped, keeping track of
// literals, comments and processing instructions so that a '>' or bracket inside them ends nothing.
St Checker::DoctypeBody(const char*& p) {
  for (;;) {
    if (p >= end_) return last_ ? Error(LineOf(doctype_), "DOCTYPE declaration is not closed") : St::kMore;
    const char c = *p;
    if (c == '"' || c == '\'') {
      quote_ = c;
      value_start_ = MarkAt(p);
      mode_ = Mode::kLiteral;
      ++p;
      return St::kOk;
    }
    if (c == '[') {
      ++depth_;
      ++p;
    } else if (c == ']') {
      if (depth_ == 0) return Error(p, "unbalanced ']' in DOCTYPE declaration");
      --depth_;
      ++p;
    } else if (c == '>' && depth_ == 0) {
      mode_ = Mode::kContent;
      ++p;
      return St::kOk;
    } else if (c == '<' && depth_ > 0 && (CutPrefix(p, "<!--") || CutPrefix(p, "<?"))) {
      return St::kMore;
    } else if (c == '<' && depth_ > 0 && StartsWith(p, "<!--")) {
      construct_ = MarkAt(p);
      return_mode_ = Mode::kDoctype;
      mode_ = Mode::kComment;
      p += 4;
      return St::kOk;
    } else if (c == '<' && depth_ > 0 && StartsWith(p, "<?")) {
      return_mode_ = Mode::kDoctype;
      return PiStart(p);
    } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) {
      if (const St st = Char(p); st != St::kOk) return st;
    } else {
      ++p;
    }
  }
}

St Checker::Literal(const char*& p) {
  while (p < end_ && *p != quote_) {
    if (static_cast<unsigned char>(*p) < 0x20 || static_cast<unsigned char>(*p) >= 0x80) {
      if (const St st = Char(p); st != St::kOk) return st;
    } else {
      ++p;
    }
  }
  if (p >= end_) {
    return last_ ? Error(LineOf(value_start_), "quoted text in DOCTYPE declaration is not closed") : St::kMore;
  }
  ++p;
  mode_ = Mode::kDoctype;
  return St::kOk;
}

St Checker::EndTag(const char*& p) {
  const char* name_end = nullptr;
  if (const St st = ScanName(p + 2, &name_end); st != St::kOk) return st;
  if (name_end == p + 2) return Error(p, "malformed end tag: " + Unexpected(p + 2));
  const std::string_view name(p + 2, static_cast<size_t>(name_end - (p + 2)));
  const char* q = SkipSpace(Resume(name_end));
  if (q >= end_ && !last_) return CutRun(name_end, q);
  if (q >= end_ || *q != '>') return Error(q, "malformed end tag </" + std::string(name) + ">: " + Unexpected(q));
  if (open_.empty()) return Error(p, "end tag </" + std::string(name) + "> without a matching start tag");
  if (Top() != name) {
    return Error(p, "end tag </" + std::string(name) + "> does not match start tag <" + std::string(Top()) +
                        "> on line " + std::to_string(LineOf(open_.back().start)));
  }
  names_.resize(names_.size() - open_.back().size);
  open_.pop_back();
  open_marked_ = std::min(open_marked_, open_.size());
  p = q + 1;
  return St::kOk;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The document: byte-order mark, XML declaration and encoding in front of the scan

// How the whole document is read, in order: a UTF-16 document (byte-order mark FF FE or FE FF) is
// decoded first, so a decoding error anywhere is its error; then the XML declaration is read (on
// the raw bytes of any other document), its encoding label checked, and a document in a legacy
// encoding decoded, so that, there too, a decoding error anywhere comes before any error of the
// scan. Fed in pieces, an error of a decoded document that a decoding error may still overtake is
// held back: the rest is only decoded, and the held error is the verdict when the decoding ends
// without one.
struct XmlStreamCheck::State {
  explicit State(XmlTestCounts* c) : checker(c) {}

  Result<void> Push(std::string_view bytes, bool last);
  // The bytes after the byte-order mark.
  void Raw(std::string_view bytes, bool last);
  // The UTF-8 text: the XML declaration, then the scan.
  void Text(std::string_view text, bool last);
  void Declaration();
  // Records an error: at once, unless decoding goes on and may yet fail first.
  void Fail(base::Error e) {
    if (decoder) {
      if (!held) held = std::move(e);
    } else if (!error) {
      error = std::move(e);
    }
  }

  Checker checker;
  enum class Stage : uint8_t { kBom, kDeclaration, kScan } stage = Stage::kBom;
  std::string head;  // the byte-order mark, then the XML declaration, until each is decided
  bool bom = false;
  size_t skip = 0;  // bytes of the declaration still to pass before the scan
  std::optional<StreamDecoder> decoder;
  std::string decoded;  // a piece's UTF-8 form, when decoded
  std::optional<base::Error> error;
  std::optional<base::Error> held;
};

Result<void> XmlStreamCheck::State::Push(std::string_view bytes, bool last) {
  if (error) return std::unexpected(*error);
  if (stage == Stage::kBom) {
    // A mark is three bytes at most: wait for them unless the first already rules one out.
    const size_t take = std::min(bytes.size(), 3 - head.size());
    head.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    const auto b0 = static_cast<unsigned char>(head.empty() ? 0 : head[0]);
    if ((head.empty() || (head.size() < 3 && (b0 == 0xEF || b0 == 0xFF || b0 == 0xFE))) && !last) return {};
    std::string start = std::move(head);
    head.clear();
    std::string_view rest = start;
    stage = Stage::kDeclaration;
    if (rest.starts_with("\xEF\xBB\xBF")) {
      rest.remove_prefix(3);
      bom = true;
    } else if (rest.starts_with("\xFF\xFE") || rest.starts_with("\xFE\xFF")) {
      decoder = StreamDecoder::Utf16(rest[0] == '\xFE');
      rest.remove_prefix(2);
      bom = true;
    }
    Raw(rest, false);
  }
  Raw(bytes, last);
  if (!error && last && held) error = held;
  if (error) return std::unexpected(*error);
  return {};
}

void XmlStreamCheck::State::Raw(std::string_view bytes, bool last) {
  if (error) return;
  if (!decoder) return Text(bytes, last);
  // In slices, so that the UTF-8 form of a large piece is never held whole and is still in the
  // cache when scanned.
  constexpr size_t kSlice = 64 * 1024;
  do {
    const std::string_view slice = bytes.substr(0, kSlice);
    bytes.remove_prefix(slice.size());
    decoded.clear();
    if (auto done = decoder->Decode(slice, decoded, last && bytes.empty()); !done) {
      error = done.error();  // the first decoding error is the verdict, whatever came before it
      return;
    }
    if (!held) Text(decoded, last && bytes.empty());
  } while (!bytes.empty() && !error);
}

void XmlStreamCheck::State::Text(std::string_view text, bool last) {
  if (stage == Stage::kDeclaration) {
    // First the six bytes that tell whether a declaration starts here; then, if one may, the
    // bytes up to the first '>', past which the declaration reader never looks.
    if (head.size() < 6) {
      const size_t take = std::min(text.size(), 6 - head.size());
      head.append(text.substr(0, take));
      text.remove_prefix(take);
    }
    const std::string_view opener = "<?xml";
    const size_t n = std::min(head.size(), opener.size());
    const bool possible = head.compare(0, n, opener, 0, n) == 0 &&
                          !(head.size() > 5 && (static_cast<unsigned char>(head[5]) >= 0x80 ||
                                                (kAsciiName[static_cast<unsigned char>(head[5])] & 2)));
    // Where a declaration may start, what is taken ends at the first '>', if any.
    bool closed = !head.empty() && head.back() == '>';
    if (possible && !closed) {
      const size_t close = text.find('>');
      const size_t take = close == std::string_view::npos ? text.size() : close + 1;
      head.append(text.substr(0, take));
      text.remove_prefix(take);
      closed = close != std::string_view::npos;
    }
    if (possible && !closed && !last) return;
    const bool had_decoder = decoder.has_value();
    Declaration();
    if (error || held) return;
    std::string start = std::move(head);
    head.clear();
    if (!had_decoder && decoder) {
      // A legacy encoding: what was taken as raw bytes is decoded now, the rest as it comes.
      Raw(start, false);
      return Raw(text, last);
    }
    Text(start, false);
    if (error || held) return;
  }
  if (skip > 0) {
    const size_t n = std::min(skip, text.size());
    checker.Skip(text.substr(0, n));
    text.remove_prefix(n);
    skip -= n;
    if (skip > 0 && !last) return;
  }
  if (!checker.Feed(text, last)) Fail(checker.error());
}

// Reads the XML declaration in `head` and decides the encoding; moves to the scan.
void XmlStreamCheck::State::Declaration() {
  stage = Stage::kScan;
  auto decl = ParseXmlDecl(head);
  if (!decl) return Fail(decl.error());
  skip = decl->end;
  if (decl->encoding.empty()) return;
  // The label must name an encoding even when a byte-order mark has already decided it.
  const std::string_view encoding = LookupEncodingLabel(decl->encoding);
  const std::string label = "\"" + decl->encoding + "\"";
  if (encoding.empty()) return Fail(FailAt(head, decl->encoding_at, "unknown encoding " + label).error());
  if (encoding == "replacement") {
    return Fail(FailAt(head, decl->encoding_at, "encoding " + label + " cannot be decoded (it is a replacement label)")
                    .error());
  }
  if (bom || encoding == "utf-8") return;
  if (encoding == "utf-16le" || encoding == "utf-16be") {
    return Fail(FailAt(head, decl->encoding_at,
                       "encoding " + label + " declared, but the document has no UTF-16 byte-order mark")
                    .error());
  }
  // The declaration is ASCII (its reader accepts nothing else) and every legacy encoding keeps
  // ASCII as it is, so it reads the same once decoded and the scan starts at the same offset.
  auto legacy = StreamDecoder::Legacy(encoding);
  if (!legacy) return Fail(legacy.error());
  decoder = std::move(*legacy);
}

XmlStreamCheck::XmlStreamCheck(XmlTestCounts* counts) : state_(std::make_unique<State>(counts)) {
  if (counts) *counts = XmlTestCounts{};
}
XmlStreamCheck::~XmlStreamCheck() = default;

Result<void> XmlStreamCheck::Feed(std::string_view bytes) { return state_->Push(bytes, false); }

Result<void> XmlStreamCheck::Finish() { return state_->Push({}, true); }

Result<void> CheckXml(std::string_view document) { return XmlStreamCheck().state_->Push(document, true); }

Result<void> CheckXml(std::string_view document, XmlTestCounts& counts) {
  return XmlStreamCheck(&counts).state_->Push(document, true);
}

}  // namespace base
