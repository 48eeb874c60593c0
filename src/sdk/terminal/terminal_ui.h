// The one UI implementation. Declared here, not only in ui.cpp, because the prompting operations
// and the table are defined in their own files.
#pragma once

#include "sdk/terminal/ui.h"

namespace sdk::terminal {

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

}  // namespace sdk::terminal
