#include "sdk/terminal/ui.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <optional>

#include "sdk/i18n/t.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/console.h"
#include "sdk/terminal/prompt.h"
#include "sdk/terminal/table.h"

namespace sdk::terminal {
namespace {

// The one UI implementation.
class terminalUI : public UI {
 public:
  terminalUI(std::istream& in, std::ostream& out) : In(&in), Out(&out) {}

  using UI::Ask;
  using UI::AskForPassword;
  using UI::ChoicesPrompt;
  using UI::Confirm;
  using UI::ConfirmWithDefault;
  using UI::Prompt;
  using UI::SelectOne;
  using UI::Warn;

  base::Result<std::string> Ask(std::string_view format, const FormatArgs& args) override;
  base::Result<std::string> AskForPassword(std::string_view format, const FormatArgs& args) override;
  sdk::terminal::Prompt ChoicesPrompt(std::string message, std::vector<std::string> choices,
                                      const PromptOptions& options) override;
  base::Result<bool> Confirm(std::string_view format, const FormatArgs& args) override;
  base::Result<bool> ConfirmWithDefault(bool defaultBool, std::string_view format, const FormatArgs& args) override;

  void Failed(std::string_view message) override;
  void Failed(std::string_view format, const FormatArgs& args) override;
  void Ok() override;
  sdk::terminal::Prompt Prompt(std::string message, const PromptOptions& options) override;
  void Say(std::string_view message) override;
  void Say(std::string_view format, const FormatArgs& args) override;
  base::Result<int> SelectOne(const std::vector<std::string>& choices, std::string_view format,
                              const FormatArgs& args) override;
  std::unique_ptr<sdk::terminal::Table> Table(const std::vector<std::string>& headers) override;
  void Warn(std::string_view format, const FormatArgs& args) override;
  std::ostream& Writer() override { return *Out; }

  std::istream* In;   // what the prompts read; not owned
  std::ostream* Out;  // where everything is written; not owned

 private:
  // Writes `line` with one write on Out and flushes it; a failed write is dropped and leaves Out
  // usable for the next line.
  void WriteLine(const std::string& line);
};

// The options of the UI's own questions: no default shown, hidden or not, looping or not.
PromptOptions AskOptions(bool hideInput, bool noLoop) {
  PromptOptions o;
  o.HideInput = hideInput;
  o.HideDefault = true;
  // With NoLoop set a bad answer comes back as an error; without it the question is put again.
  o.NoLoop = noLoop;
  return o;
}

// Relaxed ordering is enough for this counter: the increments must not get lost, but no other data
// is published through it.
std::atomic<size_t> failedReports{0};

struct Reports {
  std::mutex mu;
  std::optional<std::string> first, latest;
};
Reports& FailureMessages() {
  static Reports reports;
  return reports;
}

// Counts one failure report and keeps its message.
void Remember(std::string_view message) {
  failedReports.fetch_add(1, std::memory_order_relaxed);
  std::string plain = Decolorize(message);
  Reports& reports = FailureMessages();
  std::lock_guard<std::mutex> lock(reports.mu);
  if (!reports.first) reports.first = plain;
  reports.latest = std::move(plain);
}

}  // namespace

// The load orders nothing, so join the reporting threads first when the total must include their
// reports.
size_t FailedReports() { return failedReports.load(std::memory_order_relaxed); }

std::optional<std::string> FirstFailedReport() {
  Reports& reports = FailureMessages();
  std::lock_guard<std::mutex> lock(reports.mu);
  return reports.first;
}

std::optional<std::string> LatestFailedReport() {
  Reports& reports = FailureMessages();
  std::lock_guard<std::mutex> lock(reports.mu);
  return reports.latest;
}

void terminalUI::WriteLine(const std::string& line) {
  // A stream with badbit or failbit still set from an earlier failure would refuse the write, so
  // the state is reset before it. The second reset, after the flush, hides this line's own failure
  // from whoever uses the stream next.
  Out->clear();
  Out->write(line.data(), static_cast<std::streamsize>(line.size()));
  Out->flush();
  Out->clear();
}

void terminalUI::Say(std::string_view message) {
  // The break joins the text before writing, so both go out in the same write.
  std::string line(message);
  line.push_back('\n');
  WriteLine(line);
}

void terminalUI::Say(std::string_view format, const FormatArgs& args) {
  // The line break is part of the format, as the line's callers wrote it.
  std::string withBreak(format);
  // Formatting comes after the break is added: "%d%% formatted" with 50 becomes "50% formatted\n".
  withBreak.push_back('\n');
  WriteLine(base::Sprintf(withBreak, args));
}

void terminalUI::Warn(std::string_view format, const FormatArgs& args) {
  // The formatted text goes to the one-argument Say, which does not format again: "100%%" becomes
  // "100%" here and its remaining "%" is printed as is.
  Say(WarningColor(base::Sprintf(format, args)));
}

// The word is translated and coloured on each call, so a changed language or colour setting shows
// in the next report.
void terminalUI::Ok() { Say(SuccessColor(i18n::T("OK"))); }

void terminalUI::Failed(std::string_view message) {
  Remember(message);
  Say(FailureColor(i18n::T("FAILED")));
  Say(message);
  Say("");
}

void terminalUI::Failed(std::string_view format, const FormatArgs& args) {
  // The same formatting as the line's below, which keeps the line break inside the format.
  Remember(base::Sprintf(format, args));
  Say(FailureColor(i18n::T("FAILED")));
  Say(format, args);
  Say("");
}

base::Result<std::string> terminalUI::Ask(std::string_view format, const FormatArgs& args) {
  std::string answer;
  sdk::terminal::Prompt p(base::Sprintf(format, args), {}, AskOptions(false, true), *In, *Out);
  if (auto r = p.Resolve(&answer); !r) return std::unexpected(r.error());
  return answer;
}

base::Result<std::string> terminalUI::AskForPassword(std::string_view format, const FormatArgs& args) {
  std::string passwd;
  // Differs from Ask only in the first flag, which hides the input.
  sdk::terminal::Prompt p(base::Sprintf(format, args), {}, AskOptions(true, true), *In, *Out);
  if (auto r = p.Resolve(&passwd); !r) return std::unexpected(r.error());
  return passwd;
}

sdk::terminal::Prompt terminalUI::ChoicesPrompt(std::string message, std::vector<std::string> choices,
                                                const PromptOptions& options) {
  // The prompt gets the streams and not this UI, so it is the streams that must still exist when
  // the caller runs it.
  return sdk::terminal::Prompt(std::move(message), std::move(choices), options, *In, *Out);
}

base::Result<bool> terminalUI::ConfirmWithDefault(bool defaultBool, std::string_view format, const FormatArgs& args) {
  // The default is passed to the prompt only as the starting value of the result, which an empty
  // answer leaves in place.
  bool yn = defaultBool;
  sdk::terminal::Prompt p(base::Sprintf(format, args), {}, AskOptions(false, true), *In, *Out);
  if (auto r = p.Resolve(&yn); !r) return std::unexpected(r.error());
  return yn;
}

base::Result<bool> terminalUI::Confirm(std::string_view format, const FormatArgs& args) {
  return ConfirmWithDefault(false, format, args);
}

sdk::terminal::Prompt terminalUI::Prompt(std::string message, const PromptOptions& options) {
  return sdk::terminal::Prompt(std::move(message), {}, options, *In, *Out);
}

base::Result<int> terminalUI::SelectOne(const std::vector<std::string>& choices, std::string_view format,
                                        const FormatArgs& args) {
  std::string answer;
  // The only question here that loops: a bad choice is asked again instead of being returned as an
  // error.
  sdk::terminal::Prompt p(base::Sprintf(format, args), choices, AskOptions(false, false), *In, *Out);
  if (auto r = p.Resolve(&answer); !r) return std::unexpected(r.error());
  // The prompt yields the chosen text, which is mapped back to its position. With equal choices
  // the first wins: for "a", "b", "b" the answer "b" gives 1, even if the user meant the third.
  for (size_t i = 0; i < choices.size(); ++i)
    if (choices[i] == answer) return static_cast<int>(i);
  // This is a successful result, not an error, so callers must test for -1 before using it as an
  // index.
  return -1;
}

std::unique_ptr<sdk::terminal::Table> terminalUI::Table(const std::vector<std::string>& headers) {
  return std::make_unique<PrintableTable>(*Out, headers);
}

// Every UI made here reads the same std::cin, so input consumed through one is gone for the
// others.
std::unique_ptr<UI> NewStdUI() { return std::make_unique<terminalUI>(std::cin, StdoutWriter()); }

std::unique_ptr<UI> NewUI(std::istream& in, std::ostream& out) { return std::make_unique<terminalUI>(in, out); }

}  // namespace sdk::terminal
