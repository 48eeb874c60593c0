// The ovra plug-in object: what it tells the host about itself and how it runs a command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plugin/plugin_name.h"
#include "sdk/plugin/plugin.h"

namespace ovra {

class OvraPlugin final : public sdk::plugin::Plugin {
 public:
  // Name, versions, the one namespace and the four commands in registration order. SDKVersion is
  // left zero; the handshake fills it in.
  sdk::plugin::PluginMetadata GetMetadata() override;
  // Runs the command named in `args` and ends the process with its exit status; never returns.
  void Run(sdk::plugin::PluginContext& context, const std::vector<std::string>& args) override;
};

}  // namespace ovra
