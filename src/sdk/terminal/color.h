// Colours of terminal output. Whether escape sequences are produced at all is decided once at
// start-up (InitColorSupport); every colour function below then either wraps its text in a bold
// SGR sequence, ESC "[1;<code>m" text ESC "[0m", or returns it unchanged.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace sdk::terminal {

// An ANSI select-graphic-rendition colour code.
using Color = unsigned;

inline constexpr Color kDefaultForeground = 39;
inline constexpr Color kYellow = 33;
inline constexpr Color kRed = 31;
inline constexpr Color kGreen = 32;
inline constexpr Color kCyan = 36;
inline constexpr Color kMagenta = 35;

// `message` in bold `color`, or unchanged when colours are off.
std::string ColorizeBold(std::string_view message, Color color);

std::string HeaderColor(std::string_view message);              // bold default foreground (39)
std::string CommandColor(std::string_view message);             // bold yellow (33)
std::string FailureColor(std::string_view message);             // bold red (31)
std::string SuccessColor(std::string_view message);             // bold green (32)
std::string PromptColor(std::string_view message);              // bold cyan (36)
std::string TableContentHeaderColor(std::string_view message);  // bold cyan (36)
std::string WarningColor(std::string_view message);             // bold magenta (35)

// `message` without any colour sequence: ESC "[", an optional one- or two-digit number with an
// optional ";" and second one- or two-digit number, then "m", "|" or "K". Works whether or not
// colours are on; used where text has to be measured.
std::string Decolorize(std::string_view message);

// Whether standard output was a terminal when first asked; fixed for the rest of the run.
bool TerminalSupportsColors();

// Reads one environment variable; empty when unset.
using EnvLookup = std::function<std::string(std::string_view name)>;

// The user's colour setting: the first non-empty value of NIMBRA_COLOR and ZEPHLO_COLOR.
std::string ColorSetting(const EnvLookup& lookup);

// The colour decision: "false" turns colours off, "true" on (exact, case-sensitive
// comparisons); any other setting leaves it to whether standard output is a terminal.
bool ColorsEnabled(std::string_view setting, bool terminalSupportsColors);

// The decision for this process: its colour setting and whether its standard output is a
// terminal.
bool ColorsEnabled();

// Chooses the colouring for the rest of the run from ColorsEnabled(); called once at start-up,
// before any output. Until then the first coloured text makes the same choice.
void InitColorSupport();

// Chooses the colouring explicitly (for tools and tests that fix the decision themselves).
void InitColorSupport(bool enabled);

}  // namespace sdk::terminal
