// What every nimbra command is given: the terminal, the host's configuration, and the one way
// the host reports its own errors.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/configuration/core_config/read_writer.h"
#include "sdk/terminal/ui.h"

namespace nimbra {

// Exit statuses of the host's own commands; a plug-in command's status is the plug-in's.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the operation failed; nothing was changed unless said
inline constexpr int kExitUsage = 2;   // the command line was wrong; nothing was done

struct Host {
  sdk::terminal::UI& ui;  // everything a user reads on success goes here (standard output)
  std::ostream& err;      // the host's own errors, one line each
  // The host's configuration files, opened on first use. A file that cannot be read or written
  // ends the process with "nimbra: configuration error: ..." and status 1.
  std::function<sdk::configuration::core_config::ReadWriter&()> config;
  // Whether the main configuration file exists; reading settings through `config` would create it.
  std::function<bool()> configExists;

  // Writes "nimbra: " + message as one line on `err` and returns `status`.
  int Fail(std::string_view message, int status = kExitFailed) const;
};

// The host's commands. `args` are the words after the command's own name.
int PluginCommand(Host& host, const std::vector<std::string>& args);
int LoginCommand(Host& host, const std::vector<std::string>& args);
int LogoutCommand(Host& host, const std::vector<std::string>& args);
int ConfigCommand(Host& host, const std::vector<std::string>& args);

}  // namespace nimbra
