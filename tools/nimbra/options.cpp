/*
 * Builds the CLI11 parser of a host command and turns the parser's exceptions into exit statuses.
 */
#include "options.h"

#include <algorithm>

namespace nimbra {

std::unique_ptr<CLI::App> NewCommandApp(const std::string& command, const std::string& description) {
  auto app = std::make_unique<CLI::App>(description, "nimbra " + command);
  app->get_formatter()->column_width(30);
  return app;
}

std::optional<int> ParseOptions(Host& host, CLI::App& app, const std::vector<std::string>& args) {
  // CLI11 takes a vector of arguments last-first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // The help request must be caught first: CallForHelp derives from ParseError, and the second
  // handler would report it as a mistake.
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    host.ui.Writer() << app.help();
    host.ui.Writer().flush();
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    // "nimbra plugin install" becomes "plugin install", as Fail adds its own "nimbra: ".
    std::string command = app.get_name().substr(app.get_name().find(' ') + 1);  // without "nimbra "
    return host.Fail(command + ": " + e.what() + " (see '" + app.get_name() + " --help')", kExitUsage);
  }
  return std::nullopt;
}

}  // namespace nimbra
