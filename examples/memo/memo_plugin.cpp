#include "memo_plugin.h"

#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/json.h"
#include "sdk/cli/app.h"
#include "sdk/i18n/t.h"
#include "sdk/plugin/command_declaration.h"
#include "sdk/plugin/plugin.h"
#include "sdk/plugin/plugin_context.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/ui.h"
#include "sdk/trace/logger.h"

namespace memo {
namespace {

using sdk::i18n::T;

constexpr const char* kName = "memo";
constexpr const char* kMemosKey = "memos";  // the settings store's entry: a list of texts

// What both commands work with.
struct Session {
  sdk::plugin::PluginContext& context;
  sdk::terminal::UI& ui;
  sdk::trace::Printer& trace;
};

// Reports `message` as a failure and gives the error the command line application hands back.
base::Result<> Fail(Session& s, const std::string& message) {
  s.ui.Failed(message);
  return base::Fail(message);
}

base::Result<> Add(Session& s, sdk::cli::FlagView& flags) {
  std::string text = flags.String("text");
  if (!flags.IsSet("text")) {
    // One question; the answer may not be empty, and a bad one ends the command.
    sdk::terminal::PromptOptions options;
    options.Required = true;
    options.NoLoop = true;
    auto asked = s.ui.Prompt(T("Text of the memo"), options).Resolve(&text);
    if (!asked) return Fail(s, T("No memo given: {{.Reason}}", {{"Reason", asked.error().text}}));
  }
  sdk::plugin::PluginConfig& store = s.context.PluginConfig();
  auto memos = store.GetStringSlice(kMemosKey);  // a wrong type reads as an empty list
  if (memos.error) s.trace.Println(memos.error->Error());
  memos.value.push_back(text);
  if (auto saved = store.Set(kMemosKey, memos.value); !saved) {
    return Fail(s, T("The memos cannot be saved: {{.Reason}}", {{"Reason", saved.error().text}}));
  }
  s.trace.Printf("memo: %d memos in %s\n", {static_cast<int>(memos.value.size()), s.context.PluginDirectory()});
  s.ui.Say(T("Memo {{.Number}} saved.", {{"Number", std::to_string(memos.value.size())}}));
  s.ui.Ok();
  return {};
}

base::Result<> List(Session& s) {
  auto memos = s.context.PluginConfig().GetStringSlice(kMemosKey);
  if (memos.value.empty()) {
    s.ui.Say(T("No memos yet."));
    return {};
  }
  s.ui.Say(T("Memos of {{.User}}:", {{"User", sdk::terminal::CommandColor(s.context.UserEmail())}}));
  auto table = s.ui.Table({"#", T("Memo")});
  for (size_t i = 0; i < memos.value.size(); ++i) table->Add({std::to_string(i + 1), memos.value[i]});
  table->Print();
  return {};
}

// The two commands, each declared once: the handshake's entries and the parser's commands are
// made from these. Descriptions are English: the handshake happens before any locale is known.
// `session` is null for the handshake, which runs no action.
std::vector<sdk::plugin::CommandDeclaration> Commands(Session* session) {
  return {
      {.Name = "add",
       .Aliases = {"a"},
       .Description = "Save a memo",
       .Usage = "nimbra memo add [--text TEXT]",
       .Flags = {{.Name = "text, t",
                  .Description = "the memo; asked for when not given",
                  .HasValue = true,
                  .Hidden = false}},
       .Hidden = false,
       .Action = [session](sdk::cli::FlagView& flags) { return Add(*session, flags); }},
      {.Name = "list",
       .Aliases = {"l"},
       .Description = "Show the saved memos",
       .Usage = "nimbra memo list",
       .Flags = {},
       .Hidden = false,
       .Action = [session](sdk::cli::FlagView&) { return List(*session); }},
  };
}

}  // namespace

sdk::plugin::PluginMetadata MemoPlugin::GetMetadata() {
  sdk::plugin::PluginMetadata m;
  m.Name = kName;
  m.Version = {1, 0, 0};
  m.MinCliVersion = {0, 2, 0};
  m.Namespaces = std::vector<sdk::plugin::Namespace>{
      {.ParentName = "", .Name = kName, .Aliases = std::nullopt, .Description = "Keep short memos"}};
  m.Commands = sdk::plugin::HandshakeCommands(kName, Commands(nullptr));
  return m;  // SDKVersion is filled in by the handshake
}

void MemoPlugin::Run(sdk::plugin::PluginContext& context, const std::vector<std::string>& args) {
  auto ui = sdk::terminal::NewStdUI();
  // Trace output follows the host's setting (NIMBRA_TRACE or its configuration): standard error,
  // a file, or nothing. It never changes what the plug-in does.
  std::shared_ptr<sdk::trace::Printer> trace = sdk::trace::NewLogger(context.Trace());
  trace->Printf("memo: locale %q, plug-in directory %s\n", {context.Locale(), context.PluginDirectory()});

  if (!context.IsLoggedIn()) {
    ui->Failed(T("You are not logged in. Log in by running {{.Command}}.",
                 {{"Command", sdk::terminal::CommandColor("nimbra login")}}));
    sdk::plugin::Exit(1);
  }

  Session session{context, *ui, *trace};
  sdk::cli::App app(kName, T("Keep short memos"));
  sdk::plugin::AddParserCommands(app, Commands(&session));

  std::vector<std::string> argv{kName};
  argv.insert(argv.end(), args.begin(), args.end());
  // A refused command line has shown its usage: status 2. A failed action has reported with
  // Failed, so returning lets Main end with 1 (MainOptions::ExitOneAfterFailed); success with 0.
  if (auto ran = app.Run(argv); !ran && ran.error().Is(sdk::cli::kUsageErrorKind)) sdk::plugin::Exit(2);
}

}  // namespace memo
