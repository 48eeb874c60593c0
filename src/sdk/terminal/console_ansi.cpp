#include "sdk/terminal/console_ansi.h"

namespace sdk::terminal {
namespace {

constexpr uint16_t kForeground = kConsoleBlue | kConsoleGreen | kConsoleRed;
constexpr uint16_t kBackground = kForeground << 4;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) as console bits.
constexpr uint16_t kAnsiColors[8] = {0,
                                     kConsoleRed,
                                     kConsoleGreen,
                                     kConsoleRed | kConsoleGreen,
                                     kConsoleBlue,
                                     kConsoleRed | kConsoleBlue,
                                     kConsoleGreen | kConsoleBlue,
                                     kForeground};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Outcome of looking for a sequence at an ESC: its length and parameters, none there, or the
// text ends before that can be told.
struct Sequence {
  enum { kNone, kComplete, kCutOff } kind = kNone;
  size_t length = 0;
  char final = 0;
  int params[2] = {-1, -1};
};

Sequence SequenceAt(std::string_view s, size_t i) {
  Sequence seq;
  size_t p = i + 1;
  auto cut = [&] {
    seq.kind = Sequence::kCutOff;
    return seq;
  };
  if (p >= s.size()) return cut();
  if (s[p] != '[') return seq;
  ++p;
  for (int k = 0; k < 2; ++k) {
    size_t digits = 0;
    int value = 0;
    while (p + digits < s.size() && IsDigit(s[p + digits]) && digits < 3) value = value * 10 + (s[p + digits++] - '0');
    if (p + digits >= s.size()) return cut();
    if (digits > 2 || (digits == 0 && k == 1)) return seq;
    if (digits > 0) seq.params[k] = value;
    p += digits;
    const char c = s[p];
    if (c == 'm' || c == '|' || c == 'K') {
      seq.kind = Sequence::kComplete;
      seq.final = c;
      seq.length = p + 1 - i;
      return seq;
    }
    if (c != ';' || k == 1 || digits == 0) return seq;
    ++p;
    if (p >= s.size()) return cut();
  }
  return seq;
}

// Length of the UTF-8 character that `lead` starts, 1 for anything else.
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  return 1;
}

void AddText(std::vector<ConsoleStep>& steps, std::string_view text) {
  if (text.empty()) return;
  if (!steps.empty() && !steps.back().setAttributes) {
    steps.back().text.append(text);
  } else {
    steps.push_back({false, 0, std::string(text)});
  }
}

}  // namespace

void AnsiTranslator::Apply(int code) {
  if (code <= 0) {
    current_ = defaults_;
  } else if (code == 1) {
    current_ |= kConsoleBright;
  } else if (code == 22) {
    current_ &= static_cast<uint16_t>(~kConsoleBright);
  } else if (code >= 30 && code <= 37) {
    current_ = static_cast<uint16_t>((current_ & ~kForeground) | kAnsiColors[code - 30]);
  } else if (code == 39) {
    current_ = static_cast<uint16_t>((current_ & ~kForeground) | (defaults_ & kForeground));
  } else if (code >= 40 && code <= 47) {
    current_ = static_cast<uint16_t>((current_ & ~kBackground) | kAnsiColors[code - 40] << 4);
  } else if (code == 49) {
    current_ = static_cast<uint16_t>((current_ & ~kBackground) | (defaults_ & kBackground));
  }
}

std::vector<ConsoleStep> AnsiTranslator::Feed(std::string_view bytes) {
  std::string joined;
  if (!carry_.empty()) {
    joined = std::move(carry_);
    carry_.clear();
    joined.append(bytes);
    bytes = joined;
  }
  std::vector<ConsoleStep> steps;
  size_t start = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c != 0x1B) {
      const size_t n = Utf8Length(c);
      if (n > 1 && i + n > bytes.size()) {
        // A character cut off at the end: write the text before it, keep it for the next piece.
        bool continues = true;
        for (size_t k = i + 1; k < bytes.size(); ++k) continues = continues && (bytes[k] & 0xC0) == 0x80;
        if (continues) break;
      }
      ++i;
      continue;
    }
    const Sequence seq = SequenceAt(bytes, i);
    if (seq.kind == Sequence::kCutOff) break;
    AddText(steps, bytes.substr(start, i - start));
    if (seq.kind == Sequence::kNone) {
      i += 1;  // a lone ESC is dropped
    } else {
      if (seq.final == 'm') {
        const uint16_t before = current_;
        Apply(seq.params[0]);
        if (seq.params[1] >= 0) Apply(seq.params[1]);
        if (current_ != before) steps.push_back({true, current_, {}});
      }
      i += seq.length;
    }
    start = i;
  }
  AddText(steps, bytes.substr(start, i - start));
  carry_.assign(bytes.substr(i));
  return steps;
}

std::vector<ConsoleStep> AnsiTranslator::Finish() {
  std::vector<ConsoleStep> steps;
  // A cut-off sequence is dropped with its ESC; the bytes after it are text.
  std::string_view rest = carry_;
  if (!rest.empty() && rest.front() == '\x1B') rest.remove_prefix(1);
  AddText(steps, rest);
  carry_.clear();
  return steps;
}

}  // namespace sdk::terminal
