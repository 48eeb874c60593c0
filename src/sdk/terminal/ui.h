// Everything the plug-in tells its user on the terminal goes through a UI. No operation ends the
// process: `Failed` only prints, the caller decides the exit status. Write errors on the output
// stream are ignored.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string_view>
#include <vector>

#include "base/format.h"

namespace sdk::terminal {

using FormatArgs = std::vector<base::Arg>;

class UI {
 public:
  virtual ~UI() = default;

  // Prompting operations (Ask, AskForPassword, ChoicesPrompt, Confirm, ConfirmWithDefault,
  // Prompt, SelectOne) are added here together with the prompts; they read from the UI's input
  // stream and write to Writer().

  // The failure report, in three writes: FailureColor(T("FAILED")), then the message as `Say`
  // would write it, then an empty line. The one-argument form writes `message` verbatim.
  virtual void Failed(std::string_view message) = 0;
  virtual void Failed(std::string_view format, const FormatArgs& args) = 0;

  // The success report: SuccessColor(T("OK")) and a line break, in one write.
  virtual void Ok() = 0;

  // One line, in one write: `message` verbatim plus "\n" (a "%" is printed as is), or, given an
  // argument list (even an empty one), `format` + "\n" formatted with base::Sprintf.
  virtual void Say(std::string_view message) = 0;
  virtual void Say(std::string_view format, const FormatArgs& args) = 0;

  // Table(headers) is added here together with the printable tables; a table writes to Writer().

  // `format` formatted with `args` (always, so "%%" becomes "%"), in WarningColor, as one line.
  virtual void Warn(std::string_view format, const FormatArgs& args) = 0;
  void Warn(std::string_view format) { Warn(format, FormatArgs{}); }

  // The stream all output goes to.
  virtual std::ostream& Writer() = 0;
};

// A UI reading standard input and writing to the console's standard-output writer. Cheap; each
// caller makes its own.
std::unique_ptr<UI> NewStdUI();

// A UI over the given streams, which must outlive it; it owns neither.
std::unique_ptr<UI> NewUI(std::istream& in, std::ostream& out);

}  // namespace sdk::terminal
