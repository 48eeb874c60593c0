#include "sdk/terminal/prompt.h"

#include <cxxabi.h>

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "base/format.h"
#include "base/platform/terminal.h"
#include "base/strings.h"
#include "sdk/i18n/t.h"
#include "sdk/terminal/color.h"

namespace sdk::terminal {
namespace {

// ---- reading ---------------------------------------------------------------------------------

// One line from `in`, byte by byte so nothing after the line break is consumed. End of input
// before a line break is an error: a half-typed answer is not an answer.
base::Result<std::string> ReadLine(std::istream& in) {
  std::string line;
  for (;;) {
    int c = in.get();
    if (c == std::char_traits<char>::eof()) return base::Fail(in.bad() ? "read error" : "EOF");
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  return std::string(base::TrimSpace(line));
}

// Whether `in` reads from a terminal: only std::cin can, when standard input is one.
bool FromTerminal(const std::istream& in) { return &in == &std::cin && base::platform::IsTerminal(0); }

// ---- conversion ------------------------------------------------------------------------------

// Why an answer was not taken. The input errors are told apart by this, never by text, so a
// validation error that happens to share a text still gets its own hint.
enum class Problem { None, Empty, NotNumber, NotFloat, NotBool, OutOfRange, Validation };

struct Outcome {
  Problem problem = Problem::None;
  base::Error validation;  // for Problem::Validation
};

base::Error ErrorOf(const Outcome& o) {
  switch (o.problem) {
    case Problem::Empty: return ErrInputEmpty;
    case Problem::NotNumber: return ErrInputNotNumber;
    case Problem::NotFloat: return ErrInputNotFloatNumber;
    case Problem::NotBool: return ErrInputNotBool;
    case Problem::OutOfRange: return ErrInputOutOfRange;
    case Problem::Validation:
    case Problem::None: break;
  }
  return o.validation;
}

std::string HintOf(const Outcome& o) {
  switch (o.problem) {
    case Problem::Empty: return i18n::T("Please enter value.");
    case Problem::NotNumber: return i18n::T("Please enter a valid number.");
    case Problem::NotFloat: return i18n::T("Please enter a valid floating number.");
    case Problem::NotBool: return i18n::T("Please enter 'y', 'n', 'yes' or 'no'.");
    default: return ErrorOf(o).text;
  }
}

bool StartsWithDigit(std::string_view s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

// Decimal digits with an optional sign, within 64 bits.
std::optional<int64_t> ParseInt64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (!StartsWithDigit(s)) return std::nullopt;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    return magnitude == kMaxPositive + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

// Decimal digits without a sign, within 64 bits.
std::optional<uint64_t> ParseUint64(std::string_view s) {
  if (!StartsWithDigit(s)) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// A decimal or exponent-notation number (optionally signed; "inf" and "nan" included) within
// the range of a 64-bit float.
std::optional<double> ParseFloat64(std::string_view s) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

template <class T>
Problem Convert(const std::string& answer, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    std::string lower = base::AsciiLower(answer);
    if (lower == "y" || lower == "yes")
      out = true;
    else if (lower == "n" || lower == "no")
      out = false;
    else
      return Problem::NotBool;
  } else if constexpr (std::is_same_v<T, std::string>) {
    out = answer;
  } else if constexpr (std::is_floating_point_v<T>) {
    auto v = ParseFloat64(answer);
    if (!v) return Problem::NotFloat;
    // A finite value that the destination cannot hold would silently become infinite.
    if (std::is_same_v<T, float> && (*v > FLT_MAX || *v < -FLT_MAX) && *v - *v == 0) return Problem::OutOfRange;
    out = static_cast<T>(*v);
  } else if constexpr (std::is_signed_v<T>) {
    auto v = ParseInt64(answer);
    if (!v) return Problem::NotNumber;
    // Storing a value the destination cannot hold would wrap it into a different number.
    if (*v < std::numeric_limits<T>::min() || *v > std::numeric_limits<T>::max()) return Problem::OutOfRange;
    out = static_cast<T>(*v);
  } else {
    auto v = ParseUint64(answer);
    if (!v) return Problem::NotNumber;
    if (*v > std::numeric_limits<T>::max()) return Problem::OutOfRange;
    out = static_cast<T>(*v);
  }
  return Problem::None;
}

// The current value in its default printed form.
template <class T>
std::string DefaultText(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (std::is_same_v<T, float>) {
    // The shortest digits that give back the same float, not those of its widened double.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    double widened = value;
    if (ec == std::errc()) std::from_chars(buf, end, widened);
    return base::Format("%v", widened);
  } else if constexpr (std::is_floating_point_v<T>) {
    return base::Format("%v", value);
  } else {
    return std::to_string(value);
  }
}

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

template <class T>
std::string TypeName() {
  return Demangle(typeid(T).name());
}

// The variable inside a std::any as a destination of its own kind; an error when the any holds
// nothing or a kind prompts cannot fill.
base::Result<Destination> Unwrap(std::any& holder) {
  if (!holder.has_value()) return base::Fail("invalid destination: pointer to an empty interface");
  std::optional<Destination> inner;
  auto tryKind = [&]<class T>(T*) {
    if (!inner)
      if (T* p = std::any_cast<T>(&holder)) inner = p;
  };
  // Every kind the variant names, except the holder itself.
  [&]<size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          using P = std::variant_alternative_t<I, Destination>;
          using T = std::remove_pointer_t<P>;
          if constexpr (!std::is_same_v<T, std::any>) tryKind(static_cast<T*>(nullptr));
        }(),
        ...);
  }(std::make_index_sequence<std::variant_size_v<Destination>>{});
  if (!inner)
    return base::Fail("invalid destination: pointer to an interface of an unknown type " +
                      Demangle(holder.type().name()));
  return *inner;
}

void Write(std::ostream& out, const std::string& text) {
  out.clear();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  out.clear();
}

// The answer loop both kinds of prompt share: `ask` shows the question and reads an answer; an
// empty one is taken as "keep the variable" unless an answer is required; `take` judges any
// other (storing it when it is good); a refused answer ends the prompt with its error under
// NoLoop, or shows `hint` and asks again.
template <class Ask, class Take, class Hint>
base::Result<void> AskUntilTaken(const PromptOptions& options, std::ostream& writer, Ask ask, Take take, Hint hint) {
  for (;;) {
    auto answer = ask();
    if (!answer) return std::unexpected(answer.error());
    Outcome outcome;
    if (answer->empty()) {
      if (!options.Required) return {};
      outcome.problem = Problem::Empty;
    } else {
      outcome = take(*answer);
      if (outcome.problem == Problem::None) return {};
    }
    if (options.NoLoop) return std::unexpected(ErrorOf(outcome));
    Write(writer, FailureColor(hint(outcome)) + "\n");
  }
}

}  // namespace

Prompt::Prompt(std::string m, std::vector<std::string> c, PromptOptions o, std::istream& reader, std::ostream& writer)
    : message(std::move(m)), choices(std::move(c)), options(std::move(o)), Reader(&reader), Writer(&writer) {}

base::Result<void> Prompt::Resolve(Destination dest) {
  return choices.empty() ? ResolveSingle(dest) : ResolveChoice(dest);
}

base::Result<std::string> Prompt::Ask(const std::string& question) {
  Write(*Writer, base::Format("%s%s ", question, PromptColor(">")));
  const bool terminal = FromTerminal(*Reader);
  base::Result<std::string> answer;
  if (options.HideInput) {
    answer = terminal ? base::platform::ReadHiddenLine() : ReadLine(*Reader);
    Write(*Writer, "\n");  // the user's Enter was not echoed
  } else {
    answer = ReadLine(*Reader);
    if (answer && !terminal) Write(*Writer, *answer + "\n");  // piped answers appear after their question
  }
  if (!answer) return base::Fail(i18n::T("Could not read from input: ") + answer.error().text);
  return answer;
}

base::Result<void> Prompt::ResolveSingle(Destination dest) {
  auto fail = [&](const std::string& why) { return base::Fail(base::Format("%s (%v)", message, why)); };
  if (std::visit([](auto* p) { return p == nullptr; }, dest)) return fail("invalid destination: nil");
  if (auto** holder = std::get_if<std::any*>(&dest)) {
    auto inner = Unwrap(**holder);
    if (!inner) return fail(inner.error().text);
    dest = *inner;
  }
  return std::visit(
      [&](auto* p) -> base::Result<void> {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_same_v<T, std::any>) {
          return fail("invalid destination: unknown type " + TypeName<T*>());  // unreachable: unwrapped above
        } else {
          std::string question = message;
          if (!options.HideDefault) {
            if constexpr (std::is_same_v<T, bool>) {
              question += options.Required ? " [y/n]" : (*p ? " [Y/n]" : " [y/N]");
            } else if (!options.Required) {
              question = base::Format("%s (%v)", message, DefaultText(*p));
            }
          }
          return AskUntilTaken(
              options, *Writer, [&] { return Ask(question); },
              [&](const std::string& answer) -> Outcome {
                if (options.ValidateFunc) {
                  if (auto valid = options.ValidateFunc(answer); !valid) return {Problem::Validation, valid.error()};
                }
                T value{};
                Outcome outcome{Convert(answer, value), {}};
                if (outcome.problem == Problem::None) *p = std::move(value);
                return outcome;
              },
              HintOf);
        }
      },
      dest);
}

base::Result<void> Prompt::ResolveChoice(Destination dest) {
  auto** target = std::get_if<std::string*>(&dest);
  if (!target) {
    std::string type = std::visit([](auto* p) { return TypeName<decltype(p)>(); }, dest);
    return base::Fail(base::Format("%s (unsupported destination type: %s)", message, type));
  }
  if (*target == nullptr) return base::Fail(base::Format("%s (%s)", message, "invalid destination: nil"));
  std::string& variable = **target;

  std::string question = message;
  for (size_t i = 0; i < choices.size(); ++i) question += base::Format("\n%d. %s", i + 1, choices[i]);
  question += i18n::T("\nEnter a number");
  if (!options.HideDefault && !options.Required) {
    std::string number;
    for (size_t i = 0; i < choices.size(); ++i)
      if (choices[i] == variable) number = std::to_string(i + 1);
    question += " (" + number + ")";
  }

  const std::string hint =
      i18n::T("Please enter a number between 1 to {{.Count}}.", {{"Count", std::to_string(choices.size())}});
  return AskUntilTaken(
      options, *Writer, [&] { return Ask(question); },
      [&](const std::string& answer) -> Outcome {
        auto n = ParseInt64(answer);
        if (!n) return {Problem::NotNumber, {}};
        if (*n < 1 || static_cast<uint64_t>(*n) > choices.size()) return {Problem::OutOfRange, {}};
        variable = choices[static_cast<size_t>(*n - 1)];
        return {};
      },
      [&](const Outcome&) { return hint; });
}

}  // namespace sdk::terminal
