#include "sdk/terminal/ui.h"

#include <iostream>

#include "sdk/i18n/t.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/console.h"
#include "sdk/terminal/terminal_ui.h"

namespace sdk::terminal {

void terminalUI::WriteLine(const std::string& line) {
  Out->clear();
  Out->write(line.data(), static_cast<std::streamsize>(line.size()));
  Out->flush();
  Out->clear();
}

void terminalUI::Say(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  WriteLine(line);
}

void terminalUI::Say(std::string_view format, const FormatArgs& args) {
  // The line break is part of the format, as the line's callers wrote it.
  std::string withBreak(format);
  withBreak.push_back('\n');
  WriteLine(base::Sprintf(withBreak, args));
}

void terminalUI::Warn(std::string_view format, const FormatArgs& args) {
  Say(WarningColor(base::Sprintf(format, args)));
}

void terminalUI::Ok() { Say(SuccessColor(i18n::T("OK"))); }

void terminalUI::Failed(std::string_view message) {
  Say(FailureColor(i18n::T("FAILED")));
  Say(message);
  Say("");
}

void terminalUI::Failed(std::string_view format, const FormatArgs& args) {
  Say(FailureColor(i18n::T("FAILED")));
  Say(format, args);
  Say("");
}

std::unique_ptr<UI> NewStdUI() { return std::make_unique<terminalUI>(std::cin, StdoutWriter()); }

std::unique_ptr<UI> NewUI(std::istream& in, std::ostream& out) { return std::make_unique<terminalUI>(in, out); }

}  // namespace sdk::terminal
