#include "sdk/cli/app.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>

#include "base/platform/process_exit.h"
#include "base/strings.h"

namespace sdk::cli {
namespace {

constexpr const char* kHelpCommandUsage = "Shows a list of commands or help for one command";
constexpr const char* kHelpFlagUsage = "show help";

std::string Trim(std::string_view s) { return std::string(base::TrimAscii(s, " ")); }

// The parts of a flag's name text, in the order written ("branch, B" -> {"branch", "B"}).
std::vector<std::string> NameParts(const std::string& name) {
  std::vector<std::string> parts;
  std::string_view rest = name;
  while (true) {
    size_t comma = rest.find(',');
    std::string part = Trim(rest.substr(0, comma));
    if (!part.empty()) parts.push_back(part);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return parts;
}

// Rows of a two-column listing, the second column aligned two blanks after the widest first one.
std::string Columns(const std::vector<std::pair<std::string, std::string>>& rows) {
  size_t width = 0;
  for (const auto& [left, right] : rows) width = std::max(width, left.size());
  std::string out;
  for (const auto& [left, right] : rows) {
    out += "   " + left;
    // width is the largest left size, so the subtraction cannot wrap. With a widest entry of 10
    // bytes, one of 7 gets 10 - 7 + 2 = 5 blanks.
    out.append(width - left.size() + 2, ' ');
    out += right + "\n";
  }
  return out;
}

// "--branch value, -B value" or "--forcedecision, -D".
std::string FlagSynopsis(const Flag& flag) {
  std::string suffix = flag.kind == FlagKind::Text ? " value" : "";
  std::string out;
  for (const std::string& part : NameParts(flag.name)) {
    if (!out.empty()) out += ", ";
    out += (part.size() == 1 ? "-" : "--") + part + suffix;
  }
  return out;
}

Flag HelpFlag() { return Flag::Switch("help, h", kHelpFlagUsage); }

// The first matching flag wins. The pointer goes into the given vector and is valid only as long
// as that is unchanged.
const Flag* FindFlag(const std::vector<Flag>& flags, std::string_view name) {
  for (const Flag& flag : flags) {
    if (flag.LongName() == name || flag.ShortName() == name) return &flag;
  }
  return nullptr;
}

// Rewrites every recognised flag argument into "--<long name>[=value]" so the CLI11 parser sees a
// single spelling whatever dashes and name the user chose. Text flags consume the next argument
// as their value, verbatim. Returns the reason of the first usage error it can already see.
base::Result<std::vector<std::string>> Normalise(const std::vector<Flag>& flags, const std::vector<std::string>& args) {
  std::vector<std::string> out;
  bool valueNext = false;
  std::string pendingFlag;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // This argument belongs to the text flag before it and is copied without being looked at, so
    // "-x" or "--" in this place does not count as a flag here.
    if (valueNext) {
      out.push_back(arg);
      valueNext = false;
      continue;
    }
    if (arg == "--") {
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      out.push_back(arg);
      continue;
    }
    // One dash or two mean the same: "-branch=x" and "--branch=x" both leave "branch=x". Letters
    // are not combined either: "-ab" is the flag "ab".
    std::string_view body = std::string_view(arg).substr(arg[1] == '-' ? 2 : 1);
    size_t eq = body.find('=');
    std::string_view name = body.substr(0, eq);
    const Flag* flag = FindFlag(flags, name);
    if (flag == nullptr) return base::Fail("flag provided but not defined: -" + std::string(name));
    std::string canonical = "--" + flag->LongName();
    if (eq == std::string_view::npos) {
      out.push_back(canonical);
      if (flag->kind == FlagKind::Text) {
        valueNext = true;
        pendingFlag = canonical;
      }
    } else if (flag->kind == FlagKind::Text && eq + 1 == body.size()) {
      // "--name=" gives the empty value, as a pipeline expanding an empty variable expects.
      out.push_back(canonical);
      out.emplace_back();
    } else {
      // With the name text "branch, B", "-B=main" becomes "--branch=main". Only the first "="
      // splits, so a value may contain more of them.
      out.push_back(canonical + "=" + std::string(body.substr(eq + 1)));
    }
  }
  if (valueNext) return base::Fail("flag needs an argument: " + pendingFlag);
  return out;
}

}  // namespace

Io Io::Std() {
  return Io{&std::cout, &std::cerr, [](int status) { base::platform::ExitProcess(status); }};
}

std::string Flag::LongName() const {
  std::vector<std::string> parts = NameParts(name);
  // The first part of more than one character is the key under which views and the parser know the
  // flag; a flag with only one-letter names uses the first of them.
  for (const std::string& part : parts) {
    if (part.size() > 1) return part;
  }
  return parts.empty() ? "" : parts.front();
}

std::string Flag::ShortName() const {
  for (const std::string& part : NameParts(name)) {
    if (part.size() == 1) return part;
  }
  return "";
}

// ---- FlagView ----

FlagView::FlagView(const Command& command, std::string helpPage, Io io)
    : commandName_(command.name), helpPage_(std::move(helpPage)), io_(std::move(io)) {
  // Each declared flag gets an entry with a default under its long name, and Set and SetSwitch
  // accept only names with an entry. Nothing is recorded in given_ here, which is how IsSet tells
  // a default from a value the user gave.
  for (const Flag& flag : command.flags) {
    if (flag.kind == FlagKind::Text) {
      texts_[flag.LongName()] = "";
    } else {
      switches_[flag.LongName()] = false;
    }
  }
}

std::string FlagView::String(std::string_view name) const {
  auto it = texts_.find(name);
  return it == texts_.end() ? "" : it->second;
}

bool FlagView::Bool(std::string_view name) const {
  auto it = switches_.find(name);
  return it != switches_.end() && it->second;
}

bool FlagView::IsSet(std::string_view name) const { return given_.find(name) != given_.end(); }

base::Result<> FlagView::Set(std::string_view name, std::string value) {
  auto it = texts_.find(name);
  if (it == texts_.end()) return base::Fail("no text flag named \"" + std::string(name) + "\"");
  it->second = std::move(value);
  given_[std::string(name)] = true;
  return {};
}

base::Result<> FlagView::SetSwitch(std::string_view name, bool value) {
  auto it = switches_.find(name);
  if (it == switches_.end()) return base::Fail("no switch named \"" + std::string(name) + "\"");
  it->second = value;
  // A switch set to false still counts as given.
  given_[std::string(name)] = true;
  return {};
}

void FlagView::ShowHelp() const { *io_.out << helpPage_; }

void FlagView::Exit(int status) const {
  // Flushed first because the exit function of Io::Std ends the process. One that returns instead
  // gives control back to the caller.
  io_.out->flush();
  io_.err->flush();
  io_.exit(status);
}

// ---- App ----

struct App::Parsed {
  FlagView view;
  bool helpRequested = false;
};

App::App(std::string name, std::string usage, Io io)
    : name_(std::move(name)), usage_(std::move(usage)), io_(std::move(io)) {
  // help_ is kept apart from commands_; other methods recognise it by its address, not its name.
  help_.name = "help";
  help_.aliases = {"h"};
  help_.usage = kHelpCommandUsage;
}

void App::AddCommand(Command command) { commands_.push_back(std::move(command)); }

const Command* App::Find(std::string_view name) const {
  for (const Command& command : commands_) {
    if (command.name == name) return &command;
    if (std::find(command.aliases.begin(), command.aliases.end(), name) != command.aliases.end()) return &command;
  }
  // Registered commands are searched first, so one named "help" or "h" takes the place of the
  // built-in one.
  if (name == help_.name || name == help_.aliases.front()) return &help_;
  return nullptr;
}

std::string App::HelpPage() const {
  std::string out = "NAME:\n   " + name_ + " - " + usage_ + "\n\n";
  out += "USAGE:\n   " + invocation_ + " [global options] command [command options]\n\n";
  std::vector<std::pair<std::string, std::string>> rows;
  for (const Command& command : commands_) {
    std::string names = command.name;
    for (const std::string& alias : command.aliases) names += ", " + alias;
    rows.emplace_back(names, command.usage);
  }
  rows.emplace_back(help_.name + ", " + help_.aliases.front(), help_.usage);
  out += "COMMANDS:\n" + Columns(rows) + "\n";
  out += "GLOBAL OPTIONS:\n" + Columns({{FlagSynopsis(HelpFlag()), HelpFlag().usage}});
  return out;
}

std::string App::HelpPageOf(const Command& command) const {
  std::string out = "NAME:\n   " + name_ + " " + command.name + " - " + command.usage + "\n\n";
  std::string typed = invocation_ + " " + command.name;
  if (&command == &help_) {
    out += "USAGE:\n   " + typed + " [command]\n";
  } else {
    out += "USAGE:\n   " + typed + " [command options]\n";
  }
  if (!command.aliases.empty()) {
    std::string aliases;
    for (const std::string& alias : command.aliases) aliases += (aliases.empty() ? "" : ", ") + alias;
    out += "\nALIASES:\n   " + aliases + "\n";
  }
  if (&command != &help_) {
    std::vector<std::pair<std::string, std::string>> rows;
    rows.reserve(command.flags.size() + 1);
    for (const Flag& flag : command.flags) rows.emplace_back(FlagSynopsis(flag), flag.usage);
    rows.emplace_back(FlagSynopsis(HelpFlag()), HelpFlag().usage);
    out += "\nOPTIONS:\n" + Columns(rows);
  }
  return out;
}

std::string App::CommandHelpPage(std::string_view name) const {
  const Command* command = Find(name);
  return command == nullptr ? "" : HelpPageOf(*command);
}

void App::Exit(int status) const {
  io_.out->flush();
  io_.err->flush();
  io_.exit(status);
}

base::Error App::UsageError(const std::string& reason, const std::string& helpPage, bool quiet) const {
  if (!quiet) *io_.out << "Incorrect Usage: " << reason << "\n\n" << helpPage;
  return base::Error(reason, kUsageErrorKind);
}

void App::NoHelpTopic(std::string_view topic) const {
  *io_.err << "No help topic for '" << topic << "'\n";
  // With an exit function that returns, control goes back to Run, which then returns the same text
  // as an error.
  Exit(3);
}

base::Result<App::Parsed> App::ParseFlags(const Command& command, const std::vector<std::string>& args,
                                          bool quiet) const {
  std::string helpPage = HelpPageOf(command);
  std::vector<Flag> known = command.flags;
  // The help flag is added so that Normalise accepts it; an unknown flag still fails there first,
  // even next to "--help".
  known.push_back(HelpFlag());
  base::Result<std::vector<std::string>> normalised = Normalise(known, args);
  if (!normalised) {
    return std::unexpected(UsageError(normalised.error().text, helpPage, quiet));
  }

  // CLI11 binds values to these; std::map keeps element addresses stable while options refer to them.
  std::map<std::string, std::string> texts;
  std::map<std::string, bool> switches;
  std::vector<std::pair<std::string, CLI::Option*>> options;
  CLI::App parser(command.usage, command.name);
  bool help = false;
  try {
    parser.set_help_flag("-h,--help");
    for (const Flag& flag : command.flags) {
      std::string names = "--" + flag.LongName();
      // A flag with only a one-letter name has that letter as both long and short name; the
      // comparison keeps it from being registered twice.
      if (std::string s = flag.ShortName(); !s.empty() && s != flag.LongName()) names += ",-" + s;
      CLI::Option* option = nullptr;
      if (flag.kind == FlagKind::Text) {
        // A text flag given more than once keeps its last value: "--branch a --branch b" gives
        // "b".
        option = parser.add_option(names, texts[flag.LongName()])
                     ->type_name("value")
                     ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
      } else {
        option = parser.add_flag(names, switches[flag.LongName()]);
      }
      options.emplace_back(flag.LongName(), option);
    }
  } catch (const std::exception& e) {
    // CLI11 throws while options are added if a definition is bad, for example when two flags
    // share a name. This is no mistake of the user's, so the text names the command and no usage
    // is printed.
    return base::Fail("invalid definition of command " + command.name + ": " + e.what());
  }

  try {
    // CLI11's parse takes the vector in reverse order and consumes it from the back: "--branch
    // main" is passed as {"main", "--branch"}.
    std::vector<std::string> reversed(normalised->rbegin(), normalised->rend());
    parser.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // CLI11 reports the help flag by throwing, so this is a normal outcome and not a usage error.
    help = true;
  } catch (const CLI::ParseError& e) {
    return std::unexpected(UsageError(e.what(), helpPage, quiet));
  } catch (const std::exception& e) {
    return std::unexpected(UsageError(e.what(), helpPage, quiet));
  }

  Parsed parsed{FlagView(command, helpPage, io_), help};
  for (const auto& [name, option] : options) {
    // Flags the user left out keep their default and are not marked as given.
    if (option->count() == 0) continue;
    // texts got an entry for each text flag at registration, so its keys tell the two kinds apart.
    if (texts.contains(name)) {
      (void)parsed.view.Set(name, texts[name]);
    } else {
      (void)parsed.view.SetSwitch(name, switches[name]);
    }
  }
  return parsed;
}

base::Result<FlagView> App::Parse(std::string_view name, const std::vector<std::string>& args) const {
  const Command* command = Find(name);
  if (command == nullptr || command == &help_) {
    return base::Fail("No help topic for '" + std::string(name) + "'", kUsageErrorKind);
  }
  base::Result<Parsed> parsed = ParseFlags(*command, args);
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->helpRequested) {
    *io_.out << HelpPageOf(*command);
    return base::Fail("help requested");
  }
  return std::move(parsed->view);
}

bool App::OnlyShowsHelp(const std::vector<std::string>& argv) const { return Peek(argv).onlyHelp; }

App::Preview App::Peek(const std::vector<std::string>& argv) const {
  std::vector<std::string> args(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
  // The same walk as Run's: an application flag other than "--" is help or a usage error.
  size_t i = 0;
  if (!args.empty() && args[0] == "--") {
    i = 1;
  } else if (!args.empty() && args[0].size() > 1 && args[0][0] == '-') {
    std::string_view body = std::string_view(args[0]).substr(args[0][1] == '-' ? 2 : 1);
    std::string_view flag = body.substr(0, body.find('='));
    Preview preview;
    preview.onlyHelp = flag == "help" || flag == "h";
    return preview;
  }
  if (i == args.size()) return {};
  const Command* command = Find(args[i]);
  if (command == nullptr) return {};
  if (command == &help_) {
    Preview preview;
    preview.onlyHelp = true;
    return preview;
  }
  Preview preview{command->name, std::nullopt};
  base::Result<Parsed> parsed = ParseFlags(
      *command, std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end()), true);
  if (parsed && parsed->helpRequested) preview.onlyHelp = true;
  if (parsed && !parsed->helpRequested) preview.flags.emplace(std::move(parsed->view));
  return preview;
}

base::Result<> App::Run(const std::vector<std::string>& argv) {
  std::vector<std::string> args(argv.begin() + (argv.empty() ? 0 : 1), argv.end());

  // Application-level flags: only the help flag exists.
  size_t i = 0;
  for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
    if (args[i] == "--") {
      ++i;
      break;
    }
    std::string_view body = std::string_view(args[i]).substr(args[i][1] == '-' ? 2 : 1);
    std::string_view flag = body.substr(0, body.find('='));
    if (flag == "help" || flag == "h") {
      *io_.out << HelpPage();
      return {};
    }
    return std::unexpected(UsageError("flag provided but not defined: -" + std::string(flag), HelpPage()));
  }
  if (i == args.size()) {
    *io_.out << HelpPage();
    return {};
  }

  const std::string& name = args[i];
  const Command* command = Find(name);
  if (command == nullptr) {
    NoHelpTopic(name);
    return base::Fail("No help topic for '" + name + "'", kUsageErrorKind);
  }
  if (command == &help_) {
    if (i + 1 == args.size()) {
      *io_.out << HelpPage();
      return {};
    }
    const std::string& topic = args[i + 1];
    const Command* subject = Find(topic);
    if (subject == nullptr) {
      NoHelpTopic(topic);
      return base::Fail("No help topic for '" + topic + "'", kUsageErrorKind);
    }
    *io_.out << HelpPageOf(*subject);
    return {};
  }

  base::Result<Parsed> parsed =
      ParseFlags(*command, std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end()));
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->helpRequested) {
    *io_.out << HelpPageOf(*command);
    return {};
  }
  if (!command->action) return {};
  return command->action(parsed->view);
}

}  // namespace sdk::cli
