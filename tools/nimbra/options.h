// Option parsing of the host's commands, over CLI11, with the host's exit statuses.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host.h"

namespace nimbra {

// A command's parser, named "nimbra <command>" in its help page.
std::unique_ptr<CLI::App> NewCommandApp(const std::string& command, const std::string& description);

// Parses `args` with `app`. None: carry on with the parsed values. Otherwise the status to end
// with: 0 after "--help" printed the help page on standard output, kExitUsage after a one-line
// complaint on the error stream.
std::optional<int> ParseOptions(Host& host, CLI::App& app, const std::vector<std::string>& args);

}  // namespace nimbra
