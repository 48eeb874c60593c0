// The contract between the host tool and a plug-in executable, the metadata records that answer
// the host's handshake, and the process-entry dispatcher that tells a handshake from a command run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "sdk/version.h"

namespace sdk::plugin {

class PluginContext;

// A three-part version.
struct VersionType {
  int32_t Major = 0;
  int32_t Minor = 0;
  int32_t Build = 0;

  // "Major.Minor.Build" in decimal, e.g. "0.1.4".
  std::string String() const;
  bool operator==(const VersionType&) const = default;
};

// The version of this SDK (sdk/version.h) as the handshake reports it.
inline constexpr VersionType SdkVersion{kVersion.major, kVersion.minor, kVersion.build};

// One option of a command.
struct Flag {
  std::string Name;  // long name, ", ", one-letter short name ("policy, P")
  std::string Description;
  bool HasValue = false;  // false for switches
  bool Hidden = false;
};

// One command the host offers under a plug-in's namespace. An absent list (std::nullopt) is
// written as null in the handshake document, unlike an empty one.
struct Command {
  std::string Namespace;
  std::string Name;
  std::string Alias;
  std::optional<std::vector<std::string>> Aliases;
  std::string Description;
  std::string Usage;
  std::optional<std::vector<Flag>> Flags;
  bool Hidden = false;

  // Name, then Aliases; when Aliases is absent or empty, Name then Alias (if not empty).
  std::vector<std::string> NameAndAliases() const;
};

// A command group of the host.
struct Namespace {
  std::string ParentName;  // "" for a top-level namespace
  std::string Name;
  std::optional<std::vector<std::string>> Aliases;
  std::string Description;

  // Name, then every alias.
  std::vector<std::string> NameAndAliases() const;
};

// The answer to the host's metadata request.
struct PluginMetadata {
  std::string Name;
  std::optional<std::vector<std::string>> Aliases;
  VersionType Version;
  VersionType MinCliVersion;
  std::optional<std::vector<Namespace>> Namespaces;
  std::optional<std::vector<Command>> Commands;
  VersionType SDKVersion;

  // Name, then every alias.
  std::vector<std::string> NameAndAliases() const;
};

// What a plug-in implements for the host.
class Plugin {
 public:
  virtual ~Plugin() = default;
  // The plug-in's description; cheap and free of side effects (no file, no network).
  virtual PluginMetadata GetMetadata() = 0;
  // Runs one command. `args` are the process arguments after the program path. It ends the
  // process itself with the command's exit status (Exit), or returns and lets Main choose the
  // status (MainOptions::ExitOneAfterFailed).
  virtual void Run(PluginContext& context, const std::vector<std::string>& args) = 0;
};

// The handshake document: one JSON object per record, members in declaration order, absent lists
// as null, compact, no line break at the end.
base::json::OrderedValue ToJson(const PluginMetadata& metadata);
std::string EncodeMetadata(const PluginMetadata& metadata);

// Receives the handshake document; the standard one writes it to standard output in one write.
using MetadataWriter = std::function<void(std::string_view document)>;
// Starts a command run: builds the plug-in context, installs the translation function and calls
// the plug-in's Run with `args`.
using CommandRunner = std::function<void(Plugin& plugin, const std::vector<std::string>& args)>;

// Writes `document` to standard output (file descriptor 1) with as few writes as the system allows
// (one for any document the handshake produces); a failed write is ignored.
void WriteToStdout(std::string_view document);

// The dispatcher. Exactly one argument equal to "SendMetadata" is the metadata request: the
// plug-in's metadata, with SDKVersion set to SdkVersion, goes to `write` and nothing else happens.
// Any other argument list (none, more, another letter case) is handed to `runCommand`.
void StartWithArgs(Plugin& plugin, const std::vector<std::string>& args, const MetadataWriter& write,
                   const CommandRunner& runCommand);

// StartWithArgs with the process arguments minus the program path, writing to standard output.
void Start(Plugin& plugin, int argc, const char* const* argv, const CommandRunner& runCommand);

// How Main and RunCommand run a command.
struct MainOptions {
  // Before Run, the colour decision is made from the host's setting: PluginContext::ColorEnabled
  // (NIMBRA_COLOR or ZEPHLO_COLOR when set, else the host's main file, as `nimbra config --color`
  // leaves it), "false" off, "true" on, anything else on when standard output is a terminal
  // (terminal::ColorsEnabled). When false, the decision is left to the environment alone
  // (terminal::InitColorSupport()), as before this option existed.
  bool HostColors = true;
  // When a command's Run returns instead of ending the process: status 1 if the UI reported a
  // failure (terminal::FailedReports() > 0), else 0. When false, a returning Run ends with 0.
  bool ExitOneAfterFailed = false;
};

// The standard command run: the context for the plug-in's metadata Name (InitPluginContext, whose
// configuration-error reaction ends the process with status 1), T set to Tfunc({its Locale}), the
// colours chosen as `options` say, then plugin.Run(context, args).
void RunCommand(Plugin& plugin, const std::vector<std::string>& args, const MainOptions& options);
// RunCommand with the default MainOptions.
void RunCommand(Plugin& plugin, const std::vector<std::string>& args);

// A plug-in program's whole main(): readies the process (on Windows the arguments are read as
// UTF-8 from the wide command line), installs English as T, runs Start with RunCommand, and ends
// the process when that returns: with status 0 after the handshake; after a command's Run that
// returned, with 0, or with 1 when `options.ExitOneAfterFailed` is set and a failure was reported.
// A built-in catalogue that does not load ends it with status 2 before anything else.
[[noreturn]] void Main(Plugin& plugin, int argc, char** argv, const MainOptions& options = {});

// Ends a command run with `status` (0 success, anything else failure, as the host passes it on):
// flushes standard output and standard error, runs exit handlers, then exits. From the main flow
// only, not from another thread.
[[noreturn]] void Exit(int status);

}  // namespace sdk::plugin
