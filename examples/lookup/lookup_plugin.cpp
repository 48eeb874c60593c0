#include "lookup_plugin.h"

#include <string>
#include <vector>

#include "base/platform/env.h"
#include "sdk/cli/app.h"
#include "sdk/i18n/t.h"
#include "sdk/plugin/command_declaration.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/rest/request.h"
#include "sdk/rest/session_client.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/ui.h"

namespace lookup {
namespace {

using sdk::i18n::T;

constexpr const char* kName = "lookup";

base::Result<> Fail(sdk::terminal::UI& ui, const std::string& message) {
  ui.Failed(message);
  return base::Fail(message);
}

base::Result<> Get(sdk::plugin::PluginContext& context, sdk::terminal::UI& ui) {
  const std::string url = base::platform::GetEnvOrEmpty(kURLVariable);
  if (url.empty()) {
    return Fail(ui, T("{{.Variable}} is not set: it names the service URL to get.", {{"Variable", kURLVariable}}));
  }
  // The stored token, its refresh, the trace and the time limit are the client's; the options'
  // defaults follow the host's settings.
  sdk::rest::SessionClient client(context);
  sdk::rest::Request request("GET", url);
  auto answer = client.Do(request);
  if (!answer) {
    return Fail(ui, T("Could not get {{.URL}}: {{.Reason}}", {{"URL", url}, {"Reason", answer.error().ToBase().text}}));
  }
  ui.Say(answer->body);
  return {};
}

// The one command, declared once for the handshake and the parser; `context` and `ui` are null
// for the handshake, which runs no action.
std::vector<sdk::plugin::CommandDeclaration> Commands(sdk::plugin::PluginContext* context, sdk::terminal::UI* ui) {
  return {
      {.Name = "get",
       .Aliases = {"g"},
       .Description = "Get the service URL named by LOOKUP_URL with your login",
       .Usage = "LOOKUP_URL=URL nimbra lookup get",
       .Flags = {},
       .Hidden = false,
       .Action = [context, ui](sdk::cli::FlagView&) { return Get(*context, *ui); }},
  };
}

}  // namespace

sdk::plugin::PluginMetadata LookupPlugin::GetMetadata() {
  sdk::plugin::PluginMetadata m;
  m.Name = kName;
  m.Version = {1, 0, 0};
  m.MinCliVersion = {0, 2, 0};
  m.Namespaces = std::vector<sdk::plugin::Namespace>{
      {.ParentName = "", .Name = kName, .Aliases = std::nullopt, .Description = "Call a service with your login"}};
  m.Commands = sdk::plugin::HandshakeCommands(kName, Commands(nullptr, nullptr));
  return m;  // SDKVersion is filled in by the handshake
}

void LookupPlugin::Run(sdk::plugin::PluginContext& context, const std::vector<std::string>& args) {
  auto ui = sdk::terminal::NewStdUI();
  if (!context.IsLoggedIn()) {
    ui->Failed(T("You are not logged in. Log in by running {{.Command}}.",
                 {{"Command", sdk::terminal::CommandColor("nimbra login")}}));
    sdk::plugin::Exit(1);
  }
  sdk::cli::App app(kName, T("Call a service with your login"));
  sdk::plugin::AddParserCommands(app, Commands(&context, ui.get()));
  std::vector<std::string> argv{kName};
  argv.insert(argv.end(), args.begin(), args.end());
  // A refused command line has shown its usage: status 2. A failed request has been reported with
  // Failed, so returning lets Main end with 1.
  if (auto ran = app.Run(argv); !ran && ran.error().Is(sdk::cli::kUsageErrorKind)) sdk::plugin::Exit(2);
}

}  // namespace lookup
