// The ovra plug-in object: what it tells the host about itself and how it runs a command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sdk/plugin/plugin.h"

namespace ovra {

// The plug-in's name: its command namespace, the namespace of every command, the command-line
// application's name and the name of its own configuration directory.
inline constexpr std::string_view PluginName = "ovra";

class OvraPlugin final : public sdk::plugin::Plugin {
 public:
  // Name, versions, the one namespace and the four commands in registration order. SDKVersion is
  // left zero; the handshake fills it in.
  sdk::plugin::PluginMetadata GetMetadata() override;
  // Runs the command named in `args` and ends the process with its exit status; never returns.
  void Run(sdk::plugin::PluginContext& context, const std::vector<std::string>& args) override;
};

}  // namespace ovra
