#include "base/json_validity.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/text_scan.h"

namespace base {
namespace {

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

class Validator {
 public:
  explicit Validator(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  Result<void> Run();

 private:
  // Where the parser stands between tokens.
  enum class State { kValue, kValueOrClose, kKeyOrClose, kKey, kColon, kAfterValue };

  std::unexpected<Error> Fail(const char* at, std::string_view what) const {
    std::string text(what);
    text += " at offset ";
    text += std::to_string(at - begin_);
    return base::Fail(std::move(text));
  }
  std::string Describe(const char* at) const {
    if (at >= end_) return "unexpected end of input";
    const unsigned char c = static_cast<unsigned char>(*at);
    if (c >= 0x20 && c < 0x7F) return std::string("unexpected character '") + static_cast<char>(c) + "'";
    static const char kHex[] = "0123456789abcdef";
    return std::string("unexpected byte 0x") + kHex[c >> 4] + kHex[c & 15];
  }

  void SkipSpace() {
    while (p_ < end_ && IsJsonSpace(*p_)) ++p_;
  }
  // Each scanner starts at the first byte of its token and leaves p_ just past it, or returns an
  // error.
  Result<void> ScanString();
  Result<void> ScanNumber();
  Result<void> ScanWord(std::string_view word);

  const char* begin_;
  const char* p_;
  const char* end_;
};

Result<void> Validator::ScanString() {
  const char* start = p_;
  ++p_;  // opening quote
  for (;;) {
    p_ = text_scan::FindSpecial<'"', '\\', '"', false>(p_, end_);
    if (p_ >= end_) return Fail(start, "unterminated string");
    const char c = *p_;
    if (c == '"') {
      ++p_;
      return {};
    }
    if (c == '\\') {
      if (end_ - p_ < 2) return Fail(start, "unterminated string");
      switch (p_[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': p_ += 2; continue;
        case 'u':
          if (end_ - p_ < 6 || !IsHex(p_[2]) || !IsHex(p_[3]) || !IsHex(p_[4]) || !IsHex(p_[5])) {
            return Fail(p_, "invalid \\u escape in string");
          }
          p_ += 6;
          continue;
        default: return Fail(p_, "invalid escape in string");
      }
    }
    if (static_cast<unsigned char>(c) < 0x20) return Fail(p_, "unescaped control character in string");
    char32_t cp;
    const int n = text_scan::DecodeUtf8(p_, end_, &cp);
    if (n == 0) return Fail(p_, "invalid UTF-8 in string");
    p_ += n;
  }
}

Result<void> Validator::ScanNumber() {
  const char* start = p_;
  if (*p_ == '-') ++p_;
  if (p_ >= end_ || !IsDigit(*p_)) return Fail(start, "invalid number");
  if (*p_ == '0') {
    ++p_;
  } else {
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (p_ >= end_ || !IsDigit(*p_)) return Fail(start, "invalid number");
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ >= end_ || !IsDigit(*p_)) return Fail(start, "invalid number");
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  }
  return {};
}

Result<void> Validator::ScanWord(std::string_view word) {
  if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
    return Fail(p_, Describe(p_));
  }
  p_ += word.size();
  return {};
}

Result<void> Validator::Run() {
  // One entry per open container: true for an object, false for an array.
  std::vector<bool> open;
  State state = State::kValue;
  for (;;) {
    SkipSpace();
    if (state == State::kAfterValue && open.empty()) break;
    if (p_ >= end_) return Fail(p_, "unexpected end of input");
    const char c = *p_;
    switch (state) {
      case State::kValueOrClose:
        if (c == ']') {
          ++p_;
          open.pop_back();
          state = State::kAfterValue;
          continue;
        }
        [[fallthrough]];
      case State::kValue: {
        Result<void> r;
        switch (c) {
          case '{':
            ++p_;
            open.push_back(true);
            state = State::kKeyOrClose;
            continue;
          case '[':
            ++p_;
            open.push_back(false);
            state = State::kValueOrClose;
            continue;
          case '"': r = ScanString(); break;
          case 't': r = ScanWord("true"); break;
          case 'f': r = ScanWord("false"); break;
          case 'n': r = ScanWord("null"); break;
          default:
            if (c == '-' || IsDigit(c)) {
              r = ScanNumber();
            } else {
              return Fail(p_, Describe(p_));
            }
        }
        if (!r) return r;
        state = State::kAfterValue;
        continue;
      }
      case State::kKeyOrClose:
        if (c == '}') {
          ++p_;
          open.pop_back();
          state = State::kAfterValue;
          continue;
        }
        [[fallthrough]];
      case State::kKey: {
        if (c != '"') return Fail(p_, Describe(p_) + ", expected an object key");
        if (auto r = ScanString(); !r) return r;
        state = State::kColon;
        continue;
      }
      case State::kColon:
        if (c != ':') return Fail(p_, Describe(p_) + ", expected ':'");
        ++p_;
        state = State::kValue;
        continue;
      case State::kAfterValue: {
        const bool in_object = open.back();
        if (c == ',') {
          ++p_;
          state = in_object ? State::kKey : State::kValue;
        } else if (c == (in_object ? '}' : ']')) {
          ++p_;
          open.pop_back();
        } else {
          return Fail(p_, Describe(p_) + (in_object ? ", expected ',' or '}'" : ", expected ',' or ']'"));
        }
        continue;
      }
    }
  }
  if (p_ != end_) return Fail(p_, Describe(p_) + " after the JSON value");
  return {};
}

}  // namespace

Result<void> CheckJson(std::string_view text) { return Validator(text).Run(); }

bool IsValidJson(std::string_view text) { return CheckJson(text).has_value(); }

}  // namespace base

namespace base {

// For now the pieces are gathered and checked whole at the end; the interface is what the upload
// builds on.
struct JsonStreamCheck::State {
  std::string bytes;
};

JsonStreamCheck::JsonStreamCheck() : state_(std::make_unique<State>()) {}
JsonStreamCheck::~JsonStreamCheck() = default;

Result<void> JsonStreamCheck::Feed(std::string_view bytes) {
  state_->bytes.append(bytes);
  return {};
}

Result<void> JsonStreamCheck::Finish() { return CheckJson(state_->bytes); }

}  // namespace base
