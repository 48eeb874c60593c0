// The command-line application: subcommands with one-letter aliases, text and switch flags with a
// long and a one-letter name, a help flag and a help command, and usage errors handed back to the
// caller. Flag syntax is parsed by CLI11; this layer adds what CLI11 does not do on its own: flag
// names after one or two dashes, dispatch with the exit statuses the host expects, and help pages
// that name the command, its usage text and every flag.
//
// Accepted flag forms, for a flag "branch, B" (and the switch "forcedecision, D"):
//   --branch main   -branch main   --B main   -B main   --branch=main   -B=main   --branch=
//   --forcedecision   -D   --forcedecision=true   -D=false   (also 1/0, yes/no, on/off)
// A text flag always takes the next argument as its value, even one starting with a dash; a
// value-less text flag at the end, an undefined flag, a bad switch value or a stray argument is a
// usage error.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace sdk::cli {

// Ends the process with `status`. The standard one flushes standard output and standard error
// first and never returns. A substitute (tests) may return or throw; callers then stop at once.
using ExitFunc = std::function<void(int status)>;

// Where the application writes and how it ends the process. Both streams must outlive the App
// and every FlagView it hands out.
struct Io {
  std::ostream* out;  // help pages and usage complaints
  std::ostream* err;  // "No help topic" lines
  ExitFunc exit;

  // std::cout, std::cerr and base::platform::ExitProcess.
  static Io Std();
};

enum class FlagKind { Text, Switch };

// One flag. `name` is the long name, ", " and the one-letter short name ("branch, B"); a name
// with a single part is only long (or only short when it is one character).
struct Flag {
  std::string name;
  std::string usage;  // help text
  FlagKind kind = FlagKind::Text;

  static Flag Text(std::string name, std::string usage) { return {std::move(name), std::move(usage), FlagKind::Text}; }
  static Flag Switch(std::string name, std::string usage) {
    return {std::move(name), std::move(usage), FlagKind::Switch};
  }

  std::string LongName() const;
  std::string ShortName() const;  // empty when there is none
};

class FlagView;

// The kind of every error App::Run and App::Parse hand back for a command line they refuse (an
// unknown flag or command, a missing flag value, help on an unknown topic); the usage has been
// shown by then. An action's own error comes back as the action made it, with its own kind or none,
// so `error.Is(kUsageErrorKind)` tells the two apart.
inline constexpr base::ErrorKind kUsageErrorKind{"usage error"};

// The command's work, given the parsed flags. An error is handed back from App::Run.
using Action = std::function<base::Result<>(FlagView& flags)>;

struct Command {
  std::string name;
  std::vector<std::string> aliases;
  std::string usage;  // one-line description
  std::vector<Flag> flags;
  Action action;
};

// The flags of one command run, read by long name. Text flags read as given or as "" when
// absent; switches as true or false. It also lets an action show its command's help page and
// end the process through the application's Io.
class FlagView {
 public:
  // Every flag of `command` unset; `helpPage` is what ShowHelp writes.
  FlagView(const Command& command, std::string helpPage, Io io);

  const std::string& CommandName() const { return commandName_; }

  // The value of text flag `name`; "" when it was not given or is not a text flag.
  std::string String(std::string_view name) const;
  // The value of switch `name`; false when it was not given or is not a switch.
  bool Bool(std::string_view name) const;
  // Whether flag `name` was given on the command line (or set through Set).
  bool IsSet(std::string_view name) const;

  // Overwrites text flag `name`; later reads see `value`. Fails for a name the command does not
  // define as a text flag.
  base::Result<> Set(std::string_view name, std::string value);
  // Sets switch `name`; fails for a name the command does not define as a switch.
  base::Result<> SetSwitch(std::string_view name, bool value);

  // Writes the command's help page to the application's output.
  void ShowHelp() const;
  // Ends the process through the application's exit function (flushing its streams first).
  void Exit(int status) const;

 private:
  std::string commandName_;
  std::string helpPage_;
  Io io_;
  std::map<std::string, std::string, std::less<>> texts_;
  std::map<std::string, bool, std::less<>> switches_;
  std::map<std::string, bool, std::less<>> given_;
};

class App {
 public:
  App(std::string name, std::string usage, Io io = Io::Std());

  // Registers a command; commands are listed in registration order.
  void AddCommand(Command command);

  // How a user types the application's name, as the help pages' usage lines show it: a plug-in
  // is typed after its host and namespace ("nimbra memo"). The name until set.
  void SetInvocation(std::string invocation) { invocation_ = std::move(invocation); }

  // Whether Run over `argv` would do no more than answer a request for help (Peek's `onlyHelp`).
  bool OnlyShowsHelp(const std::vector<std::string>& argv) const;

  // Runs over the full argument list, program path first:
  //  - no arguments, -h/--help, or "help": the application help page; no error;
  //  - "help <command>" or "<command> -h": that command's help page; no error;
  //  - a command by name or alias: parses its flags and calls its action, returning the action's
  //    result;
  //  - an unknown command or help topic: "No help topic for '<name>'" on the error stream and
  //    exit status 3;
  //  - a usage error: "Incorrect Usage: <reason>", an empty line and the help page on the output
  //    stream; returns the reason as the error, of kind kUsageErrorKind, without calling the
  //    action.
  base::Result<> Run(const std::vector<std::string>& argv);

  // Parses `args` (the arguments after the command name) for command `name` (name or alias)
  // without running its action. A usage error is reported as by Run. Asking for help (-h) gives
  // an error "help requested" after the help page has been shown.
  base::Result<FlagView> Parse(std::string_view name, const std::vector<std::string>& args) const;

  // What Run over `argv` would run, found without running or writing anything: the command it
  // names by name or alias (`command` its full name; empty when it names none, only asks for help
  // or fails before a command), and `flags`, read as Run reads them, exactly when Run would call
  // the command's action with them (nothing when Run would instead show help or report a usage
  // error). Lets a caller prepare for the command it will run. `onlyHelp`: Run would do no more
  // than answer a request for help: -h/--help before any command, the help command (with a topic
  // or without, known or not), or -h/--help among a command's flags that parse. An empty argument
  // list is not such a request, although Run shows the help page for it.
  struct Preview {
    std::string command;
    std::optional<FlagView> flags;
    bool onlyHelp = false;
  };
  Preview Peek(const std::vector<std::string>& argv) const;

  std::string HelpPage() const;
  // The help page of command `name` (name or alias); "" when there is no such command.
  std::string CommandHelpPage(std::string_view name) const;

  const std::string& Name() const { return name_; }

 private:
  struct Parsed;
  const Command* Find(std::string_view name) const;
  std::string HelpPageOf(const Command& command) const;
  // A usage error is written to the output stream unless `quiet`.
  base::Result<Parsed> ParseFlags(const Command& command, const std::vector<std::string>& args,
                                  bool quiet = false) const;
  base::Error UsageError(const std::string& reason, const std::string& helpPage, bool quiet = false) const;
  void NoHelpTopic(std::string_view topic) const;
  void Exit(int status) const;

  std::string name_;
  std::string invocation_ = name_;
  std::string usage_;
  Io io_;
  std::vector<Command> commands_;
  Command help_;
};

}  // namespace sdk::cli
