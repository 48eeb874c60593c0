// nimbra config and nimbra logout: settings and the session, written through the SDK's setters.
#include <string>
#include <vector>

#include "base/format.h"
#include "host.h"
#include "options.h"
#include "sdk/i18n/language.h"

namespace nimbra {
namespace {

// An empty value is reported as cleared, matching what the setters are given for it.
void Report(Host& host, const char* setting, const std::string& value) {
  if (value.empty())
    host.ui.Say("%s cleared.", {setting});
  else
    host.ui.Say("%s set to %s.", {setting, value});
}

}  // namespace

// Parses, checks, then either shows the settings or writes them. Only options that were given are
// touched, so `--color true` leaves locale and trace alone.
int ConfigCommand(Host& host, const std::vector<std::string>& args) {
  auto app = NewCommandApp("config",
                           "Change the host's settings, which plug-ins read too; without options, show "
                           "them. An empty value clears a setting.");
  std::string locale, trace, color;
  auto* localeOpt = app->add_option("--locale", locale, "language of messages, e.g. en_US, de_DE, zh_Hans");
  auto* traceOpt =
      app->add_option("--trace", trace, "true (trace on standard error), false, or a file path to append to");
  auto* colorOpt = app->add_option("--color", color, "true or false; unset: colours when the output is a terminal");
  if (auto status = ParseOptions(host, *app, args)) return *status;

  // Every value is checked before the first one is written, so a bad one changes nothing.
  if (localeOpt->count() && !locale.empty() && sdk::i18n::ParseLanguageTags(locale).empty())
    return host.Fail(base::Format("config: %q is not a locale (examples: en_US, de_DE, fr_FR, ja_JP, zh_Hans)", locale),
                     kExitUsage);
  // An empty value passes, since it clears the setting. --trace has no such check: any text other
  // than true or false is a file path.
  if (colorOpt->count() && !color.empty() && color != "true" && color != "false")
    return host.Fail(base::Format("config: --color takes true or false, not %q", color), kExitUsage);

  // count() is what tells `--locale ""` from no --locale at all; the string is empty in both
  // cases, but the first must clear the setting and not show the table.
  if (!localeOpt->count() && !traceOpt->count() && !colorOpt->count()) {
    auto table = host.ui.Table({"Setting", "Value"});
    // Asked first because opening the configuration would create the file, and showing settings
    // should not. Without a file the same three rows appear with empty values.
    if (host.configExists()) {
      auto& config = host.config();
      table->Add({"Locale", config.Locale()});
      table->Add({"Trace", config.Trace()});
      table->Add({"Color", config.ColorEnabled()});
    } else {
      table->Add({"Locale", ""});
      table->Add({"Trace", ""});
      table->Add({"Color", ""});
    }
    table->Print();
    return kExitOk;
  }

  // From here on the file may be created, so this has to stay below the checks and the display
  // branch.
  auto& config = host.config();
  if (localeOpt->count()) {
    config.SetLocale(locale);
    Report(host, "Locale", locale);
  }
  if (traceOpt->count()) {
    config.SetTrace(trace);
    Report(host, "Trace", trace);
  }
  if (colorOpt->count()) {
    config.SetColorEnabled(color);
    Report(host, "Colour", color);
  }
  host.ui.Ok();
  return kExitOk;
}

// Succeeds whether or not a session was stored, so logging out twice gives the same output and
// status.
int LogoutCommand(Host& host, const std::vector<std::string>& args) {
  auto app = NewCommandApp("logout", "Forget the stored tokens and the targeted account.");
  if (auto status = ParseOptions(host, *app, args)) return *status;
  host.ui.Say("Logging out...");
  // Without a configuration file there is no session to clear, and nothing is created.
  if (host.configExists()) host.config().ClearSession();
  host.ui.Ok();
  return kExitOk;
}

}  // namespace nimbra
