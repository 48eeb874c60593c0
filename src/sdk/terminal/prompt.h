// Prompts: one question on the terminal, one line of answer, converted into the caller's
// variable. The current value of the variable is the default; a bad answer is met with a hint
// and the question again, unless the prompt is told not to loop.
#pragma once

#include <any>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"

namespace sdk::terminal {

// The input errors a prompt reports, recognised by identity: they carry the kind
// kPromptInputError, so comparing an error with one of these (==) is true only for that value,
// never for a validation error that happens to have the same text.
inline constexpr base::ErrorKind kPromptInputError{"prompt input"};
inline const base::Error ErrInputEmpty{"input is empty", kPromptInputError};
inline const base::Error ErrInputNotNumber{"input is not a number", kPromptInputError};
inline const base::Error ErrInputNotFloatNumber{"input is not a floating point number", kPromptInputError};
inline const base::Error ErrInputNotBool{"input must be 'y', 'n', 'yes' or 'no'", kPromptInputError};
inline const base::Error ErrInputOutOfRange{"input is out of range", kPromptInputError};

// Checks a non-empty answer before it is converted; an error rejects it (its text is the hint).
using ValidateFunc = std::function<base::Result<void>(const std::string& answer)>;

struct PromptOptions {
  bool Required = false;                     // an empty answer is not accepted
  bool HideInput = false;                    // the answer is not echoed (passwords)
  bool HideDefault = false;                  // the current value is not shown in the question
  bool NoLoop = false;                       // a bad answer ends the prompt with its error instead of asking again
  sdk::terminal::ValidateFunc ValidateFunc;  // optional; single-value prompts only
};

// The caller's variable. Its current value is the default and it receives the answer. A
// std::any must hold a value of one of the other kinds (a fresh value of that kind is
// converted and stored into it). A choice prompt accepts only std::string.
using Destination =
    std::variant<bool*, signed char*, short*, int*, long*, long long*, unsigned char*, unsigned short*, unsigned*,
                 unsigned long*, unsigned long long*, float*, double*, std::string*, std::any*>;

class Prompt {
 public:
  // `reader` and `writer` must outlive the prompt; it owns neither. The input counts as a
  // terminal only when `reader` is std::cin and standard input is a terminal: then a hidden
  // answer is read from the terminal with its echo off.
  Prompt(std::string message, std::vector<std::string> choices, PromptOptions options, std::istream& reader,
         std::ostream& writer);

  // Runs the prompt into `dest`: a single value when the prompt has no choices, otherwise the
  // text of one choice picked by its number. Returns no error on success (an accepted empty
  // answer leaves the variable as it was); the variable is written only on success. Errors: a
  // bad destination (nothing shown or read), input that ends or fails ("Could not read from
  // input: ..."), and with NoLoop the first bad answer's error. An interrupt during a hidden read
  // on a terminal restores the terminal and ends the process with status 2.
  base::Result<void> Resolve(Destination dest);

 private:
  base::Result<void> ResolveSingle(Destination dest);
  base::Result<void> ResolveChoice(Destination dest);
  // Shows `question` and reads one answer; an error only when input ends or fails.
  base::Result<std::string> Ask(const std::string& question);

  std::string message;
  std::vector<std::string> choices;
  PromptOptions options;
  std::istream* Reader;
  std::ostream* Writer;
};

}  // namespace sdk::terminal
