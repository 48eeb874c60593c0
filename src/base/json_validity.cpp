#include "base/json_validity.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/strings.h"
#include "base/text_scan.h"

namespace base {
namespace {

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return HexDigitValue(c).has_value(); }
bool IsShortEscape(char c) {
  return c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't';
}

// How many bytes the UTF-8 sequence led by `lead` spans, or 0 when no sequence starts with it.
int Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::string Describe(unsigned char c) {
  if (c >= 0x20 && c < 0x7F) return std::string("unexpected character '") + static_cast<char>(c) + "'";
  static const char kHex[] = "0123456789abcdef";
  return std::string("unexpected byte 0x") + kHex[c >> 4] + kHex[c & 15];
}

// The checker itself: a state machine over the bytes, fed in pieces. Between tokens it holds where
// the grammar stands and one bit per open container; inside a token cut by the end of a piece it
// holds just enough to go on (the part of a string escape or UTF-8 character seen so far, where a
// number stands, how much of a literal word matched) and the offset where that token began, which
// error texts name. Everything it holds is independent of the length of the text and of its
// strings; only the nesting grows, one bit a level.
//
// The common case, a token wholly inside the piece, runs on straight-line scanners; the resumable
// steps take over only where a piece ends inside a token.
class JsonChecker {
 public:
  Result<void> Feed(std::string_view bytes);
  Result<void> Finish();

 private:
  // Where the grammar stands between tokens.
  enum class Grammar : uint8_t { kValue, kValueOrClose, kKeyOrClose, kKey, kColon, kAfterValue };
  // The token a piece ended inside, if any.
  enum class Token : uint8_t { kNone, kString, kNumber, kWord };
  // Inside a string.
  enum class InString : uint8_t { kBody, kEscape, kUnicode, kUtf8 };
  // Inside a number: what was read last.
  enum class InNumber : uint8_t { kStart, kMinus, kZero, kInt, kDot, kFrac, kExp, kExpSign, kExpDigits };

  uint64_t Offset(const char* p) const { return base_ + static_cast<uint64_t>(p - piece_); }
  // Records the first error and returns null, which every step passes on.
  const char* Fail(uint64_t at, std::string what);
  bool Done() const { return grammar_ == Grammar::kAfterValue && open_.empty(); }

  // Every step starts at `p` and returns where it stopped: past its token, or `end` when the token
  // goes on in the next piece (token_ stays set), or null on an error.
  const char* Run(const char* p, const char* end);
  const char* StartString(const char* p, const char* end);
  const char* String(const char* p, const char* end);
  const char* StartNumber(const char* p, const char* end);
  const char* Number(const char* p, const char* end);
  const char* StartWord(const char* p, const char* end, const char* word, uint8_t length);
  const char* Word(const char* p, const char* end);

  // The piece being fed and the offset of its first byte in the whole text.
  const char* piece_ = nullptr;
  uint64_t base_ = 0;

  Grammar grammar_ = Grammar::kValue;
  // One entry per open container: true for an object, false for an array.
  std::vector<bool> open_;

  Token token_ = Token::kNone;
  uint64_t token_at_ = 0;  // offset of the token's first byte
  InString in_string_ = InString::kBody;
  InNumber in_number_ = InNumber::kStart;
  uint8_t seen_ = 0;            // \u escape: hex digits read; UTF-8: bytes held; word: bytes matched
  uint8_t utf8_length_ = 0;     // UTF-8: length of the character held
  unsigned char utf8_[4] = {};  // UTF-8: the bytes of the character so far
  uint64_t part_at_ = 0;        // offset of the escape's backslash or the character's lead byte
  const char* word_ = nullptr;  // word: "true", "false" or "null"
  uint8_t word_length_ = 0;

  bool failed_ = false;
  Error error_;
};

const char* JsonChecker::Fail(uint64_t at, std::string what) {
  what += " at offset ";
  what += std::to_string(at);
  error_ = Error(std::move(what));
  failed_ = true;
  return nullptr;
}

const char* JsonChecker::StartString(const char* p, const char* end) {
  token_ = Token::kString;
  token_at_ = Offset(p);
  in_string_ = InString::kBody;
  return String(p + 1, end);
}

const char* JsonChecker::String(const char* p, const char* end) {
  for (;;) {
    switch (in_string_) {
      case InString::kBody: {
        p = text_scan::FindSpecial<'"', '\\', '"', false>(p, end);
        if (p == end) return p;
        const char c = *p;
        if (c == '"') {
          token_ = Token::kNone;
          return p + 1;
        }
        if (c == '\\') {
          // Whole escapes are taken here; one cut by the end of the piece goes step by step.
          if (end - p >= 2 && IsShortEscape(p[1])) {
            p += 2;
            continue;
          }
          if (end - p >= 6 && p[1] == 'u') {
            if (!IsHex(p[2]) || !IsHex(p[3]) || !IsHex(p[4]) || !IsHex(p[5])) {
              return Fail(Offset(p), "invalid \\u escape in string");
            }
            p += 6;
            continue;
          }
          part_at_ = Offset(p);
          in_string_ = InString::kEscape;
          ++p;
          continue;
        }
        if (static_cast<unsigned char>(c) < 0x20) return Fail(Offset(p), "unescaped control character in string");
        char32_t cp;
        const int n = text_scan::DecodeUtf8(p, end, &cp);
        if (n != 0) {
          p += n;
          continue;
        }
        const int length = Utf8SequenceLength(static_cast<unsigned char>(c));
        if (length == 0 || end - p >= length) return Fail(Offset(p), "invalid UTF-8 in string");
        // A character cut by the end of the piece: held until its last byte arrives.
        part_at_ = Offset(p);
        utf8_length_ = static_cast<uint8_t>(length);
        seen_ = static_cast<uint8_t>(end - p);
        std::memcpy(utf8_, p, seen_);
        in_string_ = InString::kUtf8;
        return end;
      }
      case InString::kEscape:
        if (p == end) return p;
        if (IsShortEscape(*p)) {
          in_string_ = InString::kBody;
        } else if (*p == 'u') {
          seen_ = 0;
          in_string_ = InString::kUnicode;
        } else {
          return Fail(part_at_, "invalid escape in string");
        }
        ++p;
        continue;
      case InString::kUnicode:
        for (; seen_ < 4; ++seen_, ++p) {
          if (p == end) return p;
          if (!IsHex(*p)) return Fail(part_at_, "invalid \\u escape in string");
        }
        in_string_ = InString::kBody;
        continue;
      case InString::kUtf8: {
        while (seen_ < utf8_length_) {
          if (p == end) return p;
          utf8_[seen_++] = static_cast<unsigned char>(*p++);
        }
        char32_t cp;
        const char* held = reinterpret_cast<const char*>(utf8_);
        if (text_scan::DecodeUtf8(held, held + utf8_length_, &cp) == 0) {
          return Fail(part_at_, "invalid UTF-8 in string");
        }
        in_string_ = InString::kBody;
        continue;
      }
    }
  }
}

const char* JsonChecker::StartNumber(const char* p, const char* end) {
  // A number wholly inside the piece is read straight; one that reaches the end of the piece is
  // read again by the resumable steps, which then wait for the rest.
  const char* q = p;
  if (*q == '-') ++q;
  if (q == end) goto cut;
  if (!IsDigit(*q)) return Fail(Offset(p), "invalid number");
  if (*q == '0') {
    ++q;
  } else {
    while (q < end && IsDigit(*q)) ++q;
  }
  if (q == end) goto cut;
  if (*q == '.') {
    ++q;
    if (q == end) goto cut;
    if (!IsDigit(*q)) return Fail(Offset(p), "invalid number");
    while (q < end && IsDigit(*q)) ++q;
    if (q == end) goto cut;
  }
  if (*q == 'e' || *q == 'E') {
    ++q;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    if (q == end) goto cut;
    if (!IsDigit(*q)) return Fail(Offset(p), "invalid number");
    while (q < end && IsDigit(*q)) ++q;
    if (q == end) goto cut;
  }
  return q;
cut:
  token_ = Token::kNumber;
  token_at_ = Offset(p);
  in_number_ = InNumber::kStart;
  return Number(p, end);
}

const char* JsonChecker::Number(const char* p, const char* end) {
  for (; p < end; ++p) {
    const char c = *p;
    const bool digit = IsDigit(c);
    switch (in_number_) {
      case InNumber::kStart:
        in_number_ = c == '-' ? InNumber::kMinus : c == '0' ? InNumber::kZero : InNumber::kInt;
        continue;
      case InNumber::kMinus:
        if (!digit) return Fail(token_at_, "invalid number");
        in_number_ = c == '0' ? InNumber::kZero : InNumber::kInt;
        continue;
      case InNumber::kInt:
        if (digit) continue;
        [[fallthrough]];
      case InNumber::kZero:
        if (c == '.') {
          in_number_ = InNumber::kDot;
          continue;
        }
        if (c == 'e' || c == 'E') {
          in_number_ = InNumber::kExp;
          continue;
        }
        token_ = Token::kNone;
        return p;
      case InNumber::kDot:
        if (!digit) return Fail(token_at_, "invalid number");
        in_number_ = InNumber::kFrac;
        continue;
      case InNumber::kFrac:
        if (digit) continue;
        if (c == 'e' || c == 'E') {
          in_number_ = InNumber::kExp;
          continue;
        }
        token_ = Token::kNone;
        return p;
      case InNumber::kExp:
        if (c == '+' || c == '-') {
          in_number_ = InNumber::kExpSign;
          continue;
        }
        [[fallthrough]];
      case InNumber::kExpSign:
        if (!digit) return Fail(token_at_, "invalid number");
        in_number_ = InNumber::kExpDigits;
        continue;
      case InNumber::kExpDigits:
        if (digit) continue;
        token_ = Token::kNone;
        return p;
    }
  }
  return p;
}

const char* JsonChecker::StartWord(const char* p, const char* end, const char* word, uint8_t length) {
  if (end - p >= length) {
    if (std::memcmp(p, word, length) != 0) return Fail(Offset(p), Describe(static_cast<unsigned char>(*p)));
    return p + length;
  }
  token_ = Token::kWord;
  token_at_ = Offset(p);
  word_ = word;
  word_length_ = length;
  seen_ = 0;
  return Word(p, end);
}

const char* JsonChecker::Word(const char* p, const char* end) {
  for (; seen_ < word_length_; ++seen_, ++p) {
    if (p == end) return p;
    if (*p != word_[seen_]) return Fail(token_at_, Describe(static_cast<unsigned char>(word_[0])));
  }
  token_ = Token::kNone;
  return p;
}

const char* JsonChecker::Run(const char* p, const char* end) {
  switch (token_) {
    case Token::kNone: break;
    case Token::kString: p = String(p, end); break;
    case Token::kNumber: p = Number(p, end); break;
    case Token::kWord: p = Word(p, end); break;
  }
  if (p == nullptr || token_ != Token::kNone) return p;
  for (;;) {
    while (p < end && IsJsonSpace(*p)) ++p;
    if (p == end) return p;
    const char c = *p;
    if (Done()) return Fail(Offset(p), Describe(static_cast<unsigned char>(c)) + " after the JSON value");
    switch (grammar_) {
      case Grammar::kValueOrClose:
        if (c == ']') {
          ++p;
          open_.pop_back();
          grammar_ = Grammar::kAfterValue;
          continue;
        }
        [[fallthrough]];
      case Grammar::kValue:
        // The grammar is moved on before the token is read, so a token that goes on in the next
        // piece resumes straight into it.
        switch (c) {
          case '{':
            ++p;
            open_.push_back(true);
            grammar_ = Grammar::kKeyOrClose;
            continue;
          case '[':
            ++p;
            open_.push_back(false);
            grammar_ = Grammar::kValueOrClose;
            continue;
          case '"':
            grammar_ = Grammar::kAfterValue;
            p = StartString(p, end);
            break;
          case 't':
            grammar_ = Grammar::kAfterValue;
            p = StartWord(p, end, "true", 4);
            break;
          case 'f':
            grammar_ = Grammar::kAfterValue;
            p = StartWord(p, end, "false", 5);
            break;
          case 'n':
            grammar_ = Grammar::kAfterValue;
            p = StartWord(p, end, "null", 4);
            break;
          default:
            if (c != '-' && !IsDigit(c)) return Fail(Offset(p), Describe(static_cast<unsigned char>(c)));
            grammar_ = Grammar::kAfterValue;
            p = StartNumber(p, end);
        }
        if (p == nullptr || token_ != Token::kNone) return p;
        continue;
      case Grammar::kKeyOrClose:
        if (c == '}') {
          ++p;
          open_.pop_back();
          grammar_ = Grammar::kAfterValue;
          continue;
        }
        [[fallthrough]];
      case Grammar::kKey:
        if (c != '"') return Fail(Offset(p), Describe(static_cast<unsigned char>(c)) + ", expected an object key");
        grammar_ = Grammar::kColon;
        p = StartString(p, end);
        if (p == nullptr || token_ != Token::kNone) return p;
        continue;
      case Grammar::kColon:
        if (c != ':') return Fail(Offset(p), Describe(static_cast<unsigned char>(c)) + ", expected ':'");
        ++p;
        grammar_ = Grammar::kValue;
        continue;
      case Grammar::kAfterValue: {
        const bool in_object = open_.back();
        if (c == ',') {
          ++p;
          grammar_ = in_object ? Grammar::kKey : Grammar::kValue;
        } else if (c == (in_object ? '}' : ']')) {
          ++p;
          open_.pop_back();
        } else {
          return Fail(Offset(p), Describe(static_cast<unsigned char>(c)) +
                                     (in_object ? ", expected ',' or '}'" : ", expected ',' or ']'"));
        }
        continue;
      }
    }
  }
}

Result<void> JsonChecker::Feed(std::string_view bytes) {
  if (!failed_ && !bytes.empty()) {
    piece_ = bytes.data();
    Run(bytes.data(), bytes.data() + bytes.size());
    base_ += bytes.size();
  }
  if (failed_) return std::unexpected(error_);
  return {};
}

Result<void> JsonChecker::Finish() {
  if (failed_) return std::unexpected(error_);
  // The end of the text ends a token that was still open: a number can end there; a string, an
  // escape, a character or a word cannot.
  switch (token_) {
    case Token::kNone: break;
    case Token::kString:
      switch (in_string_) {
        case InString::kBody:
        case InString::kEscape: Fail(token_at_, "unterminated string"); break;
        case InString::kUnicode: Fail(part_at_, "invalid \\u escape in string"); break;
        case InString::kUtf8: Fail(part_at_, "invalid UTF-8 in string"); break;
      }
      break;
    case Token::kNumber:
      if (in_number_ == InNumber::kZero || in_number_ == InNumber::kInt || in_number_ == InNumber::kFrac ||
          in_number_ == InNumber::kExpDigits) {
        token_ = Token::kNone;
      } else {
        Fail(token_at_, "invalid number");
      }
      break;
    case Token::kWord: Fail(token_at_, Describe(static_cast<unsigned char>(word_[0]))); break;
  }
  if (!failed_ && !Done()) Fail(base_, "unexpected end of input");
  if (failed_) return std::unexpected(error_);
  return {};
}

}  // namespace

Result<void> CheckJson(std::string_view text) {
  JsonChecker checker;
  if (auto fed = checker.Feed(text); !fed) return fed;
  return checker.Finish();
}

bool IsValidJson(std::string_view text) { return CheckJson(text).has_value(); }

struct JsonStreamCheck::State {
  JsonChecker checker;
};

JsonStreamCheck::JsonStreamCheck() : state_(std::make_unique<State>()) {}
JsonStreamCheck::~JsonStreamCheck() = default;

Result<void> JsonStreamCheck::Feed(std::string_view bytes) { return state_->checker.Feed(bytes); }

Result<void> JsonStreamCheck::Finish() { return state_->checker.Finish(); }

}  // namespace base
