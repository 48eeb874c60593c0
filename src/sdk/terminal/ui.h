// Everything the plug-in tells its user on the terminal goes through a UI. No operation ends the
// process: `Failed` only prints, the caller decides the exit status. Write errors on the output
// stream are ignored.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/result.h"
#include "sdk/terminal/prompt.h"
#include "sdk/terminal/table.h"

namespace sdk::terminal {

using FormatArgs = std::vector<base::Arg>;

// `text` as a format that base::Sprintf prints unchanged: every "%" doubled.
inline std::string VerbatimFormat(std::string_view text) {
  std::string format;
  format.reserve(text.size());
  for (char c : text) {
    format += c;
    if (c == '%') format += '%';
  }
  return format;
}

// Every operation that takes a text has two forms. Given an argument list (even an empty one), the
// text is a format for base::Sprintf ("%s", "%d", "%%", ...). Without one, the text is printed as
// it is: Say("50%"), Ask("50%?"), Warn("100% sure") and Failed("50%") show the "%" unchanged.

class UI {
 public:
  virtual ~UI() = default;

  // Prompting operations. Each asks its question (`format` formatted with `args`, or the
  // one-argument form's `message` as it is) on Writer(),
  // reads the answer from the UI's input and returns it, or the prompt's error: input that
  // ends or fails, or a bad answer (these prompts do not ask again, except SelectOne).

  // One line of text; empty when the user just presses Enter.
  virtual base::Result<std::string> Ask(std::string_view format, const FormatArgs& args) = 0;
  base::Result<std::string> Ask(std::string_view message) { return Ask(VerbatimFormat(message), FormatArgs{}); }

  // As Ask, with the typed text not echoed when the input is a terminal.
  virtual base::Result<std::string> AskForPassword(std::string_view format, const FormatArgs& args) = 0;
  base::Result<std::string> AskForPassword(std::string_view message) {
    return AskForPassword(VerbatimFormat(message), FormatArgs{});
  }

  // An unrun numbered-choice prompt over the UI's streams; `message` is used as is.
  virtual sdk::terminal::Prompt ChoicesPrompt(std::string message, std::vector<std::string> choices,
                                              const PromptOptions& options) = 0;
  sdk::terminal::Prompt ChoicesPrompt(std::string message, std::vector<std::string> choices) {
    return ChoicesPrompt(std::move(message), std::move(choices), PromptOptions{});
  }

  // A yes/no question ("y", "yes", "n", "no" in any case); an empty answer gives false.
  virtual base::Result<bool> Confirm(std::string_view format, const FormatArgs& args) = 0;
  base::Result<bool> Confirm(std::string_view message) { return Confirm(VerbatimFormat(message), FormatArgs{}); }

  // As Confirm, with an empty answer giving `defaultBool`.
  virtual base::Result<bool> ConfirmWithDefault(bool defaultBool, std::string_view format, const FormatArgs& args) = 0;
  base::Result<bool> ConfirmWithDefault(bool defaultBool, std::string_view message) {
    return ConfirmWithDefault(defaultBool, VerbatimFormat(message), FormatArgs{});
  }

  // The failure report, in three writes: FailureColor(T("FAILED")), then the message as `Say`
  // would write it, then an empty line. The one-argument form writes `message` verbatim.
  virtual void Failed(std::string_view message) = 0;
  virtual void Failed(std::string_view format, const FormatArgs& args) = 0;

  // The success report: SuccessColor(T("OK")) and a line break, in one write.
  virtual void Ok() = 0;

  // An unrun single-value prompt over the UI's streams; `message` is used as is.
  virtual sdk::terminal::Prompt Prompt(std::string message, const PromptOptions& options) = 0;
  sdk::terminal::Prompt Prompt(std::string message) { return Prompt(std::move(message), PromptOptions{}); }

  // One line, in one write: `message` verbatim plus "\n" (a "%" is printed as is), or, given an
  // argument list (even an empty one), `format` + "\n" formatted with base::Sprintf.
  virtual void Say(std::string_view message) = 0;
  virtual void Say(std::string_view format, const FormatArgs& args) = 0;

  // A numbered-choice question, asked again after a bad answer for as long as input comes.
  // Returns the index of the first choice equal to the answer, or -1 when none is (an empty
  // answer).
  virtual base::Result<int> SelectOne(const std::vector<std::string>& choices, std::string_view format,
                                      const FormatArgs& args) = 0;
  base::Result<int> SelectOne(const std::vector<std::string>& choices, std::string_view message) {
    return SelectOne(choices, VerbatimFormat(message), FormatArgs{});
  }

  // A printable table writing to Writer().
  virtual std::unique_ptr<sdk::terminal::Table> Table(const std::vector<std::string>& headers) = 0;

  // `format` formatted with `args` (so "%%" becomes "%"), in WarningColor, as one line; the
  // one-argument form prints `message` as it is.
  virtual void Warn(std::string_view format, const FormatArgs& args) = 0;
  void Warn(std::string_view message) { Warn(VerbatimFormat(message), FormatArgs{}); }

  // The stream all output goes to.
  virtual std::ostream& Writer() = 0;
};

// How many failure reports (`Failed`) the UIs of this process have written so far, whichever UI
// and thread wrote them. The one piece of process-wide state of the UI: commands make their own
// UIs (and may report from several threads), while the run driver decides the exit status after
// the command has done all its work.
std::size_t FailedReports();

// The message of the first and of the latest failure report of the process, as written between
// the FAILED line and the empty line (its own line breaks kept), with colour sequences removed;
// nullopt before the first report. What a run says of itself (its report file) is taken from
// here, so it says what was printed.
std::optional<std::string> FirstFailedReport();
std::optional<std::string> LatestFailedReport();

// A UI reading standard input and writing to the console's standard-output writer. Cheap; each
// caller makes its own.
std::unique_ptr<UI> NewStdUI();

// A UI over the given streams, which must outlive it; it owns neither.
std::unique_ptr<UI> NewUI(std::istream& in, std::ostream& out);

}  // namespace sdk::terminal
