#include "sdk/terminal/color.h"

#include "base/platform/env.h"
#include "base/platform/terminal.h"

namespace sdk::terminal {
namespace {

using Colorizer = std::string (*)(std::string_view message, Color color, int bold);

std::string Wrap(std::string_view message, Color color, int bold) {
  // With `bold` 1 and red, "hi" becomes ESC "[1;31mhi" ESC "[0m"; the closing 0 resets every
  // attribute, not just the colour.
  std::string out = "\x1b[" + std::to_string(bold) + ";" + std::to_string(color) + "m";
  out.append(message);
  out += "\x1b[0m";
  return out;
}

std::string Identity(std::string_view message, Color, int) { return std::string(message); }

Colorizer& colorize() {
  // Initialised on the first call only. The reference returned lets `InitColorSupport` replace the
  // choice later.
  static Colorizer current = ColorsEnabled() ? Wrap : Identity;
  return current;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of digits at `s[i]`.
size_t Digits(std::string_view s, size_t i) {
  // Gives 0 when `i` is at or past the end, so callers need no bounds check of their own.
  size_t n = 0;
  while (i + n < s.size() && IsDigit(s[i + n])) ++n;
  return n;
}

// Length of the colour sequence starting at `s[i]` (which holds ESC), or 0 when none starts there.
// Digit runs and the characters that may follow them never overlap, so the longest run decides:
// a run of three or more digits can match no shorter way either.
size_t SequenceAt(std::string_view s, size_t i) {
  size_t p = i + 1;
  if (p >= s.size() || s[p] != '[') return 0;
  ++p;
  auto isEnd = [&](size_t at) { return at < s.size() && (s[at] == 'm' || s[at] == '|' || s[at] == 'K'); };
  size_t first = Digits(s, p);
  // Without digits only the short forms remain, such as ESC "[K", which has length 3.
  if (first == 0) return isEnd(p) ? p + 1 - i : 0;
  if (first > 2) return 0;
  p += first;
  if (isEnd(p)) return p + 1 - i;
  if (p >= s.size() || s[p] != ';') return 0;
  ++p;
  // For ESC "[1;31m" at index 0, this run starts at 4 and has two digits, "m" is at 6, and the
  // length returned is 7.
  size_t second = Digits(s, p);
  if (second == 0 || second > 2) return 0;
  p += second;
  return isEnd(p) ? p + 1 - i : 0;
}

}  // namespace

std::string ColorizeBold(std::string_view message, Color color) { return colorize()(message, color, 1); }

std::string HeaderColor(std::string_view message) { return ColorizeBold(message, kDefaultForeground); }
std::string CommandColor(std::string_view message) { return ColorizeBold(message, kYellow); }
std::string FailureColor(std::string_view message) { return ColorizeBold(message, kRed); }
std::string SuccessColor(std::string_view message) { return ColorizeBold(message, kGreen); }
std::string PromptColor(std::string_view message) { return ColorizeBold(message, kCyan); }
std::string TableContentHeaderColor(std::string_view message) { return ColorizeBold(message, kCyan); }
std::string WarningColor(std::string_view message) { return ColorizeBold(message, kMagenta); }

std::string Decolorize(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  size_t i = 0;
  while (i < message.size()) {
    size_t esc = message.find('\x1b', i);
    if (esc == std::string_view::npos) break;
    out.append(message, i, esc - i);
    size_t len = SequenceAt(message, esc);
    if (len == 0) {
      // An ESC that starts no colour sequence is kept, and scanning resumes right after it, so the
      // following characters are still examined.
      out.push_back('\x1b');
      i = esc + 1;
    } else {
      i = esc + len;
    }
  }
  // Copies what follows the last ESC, or the whole message when there was none.
  if (i < message.size()) out.append(message, i);
  return out;
}

bool TerminalSupportsColors() {
  static const bool isTerminal = base::platform::IsTerminal(1);
  return isTerminal;
}

std::string ColorSetting(const EnvLookup& lookup) {
  for (std::string_view name : {"NIMBRA_COLOR", "ZEPHLO_COLOR"}) {
    std::string value = lookup(name);
    // An empty variable counts as unset, so the second name is consulted; otherwise the first one
    // wins.
    if (!value.empty()) return value;
  }
  return "";
}

bool ColorsEnabled(std::string_view setting, bool terminalSupportsColors) {
  if (setting == "false") return false;
  if (setting == "true") return true;
  // Reached for an empty setting and for spellings such as "TRUE" or "0".
  return terminalSupportsColors;
}

bool ColorsEnabled() { return ColorsEnabled(ColorSetting(base::platform::GetEnvOrEmpty), TerminalSupportsColors()); }

void InitColorSupport() { InitColorSupport(ColorsEnabled()); }

// If nothing was coloured before, `colorize()` first makes its default choice and this assignment
// then overrides it.
void InitColorSupport(bool enabled) { colorize() = enabled ? Wrap : Identity; }

}  // namespace sdk::terminal
