// The ovra plug-in object: what it tells the host about itself and how it runs a command.
//
// Where ovra ends the process itself (base::platform::ExitProcess), besides the SDK's own places
// (base/platform/process_exit.h):
//   - plugin/ovra_plugin_run.cpp: a prohibited or missing pipeline variable, not logged in, an
//     unusable OVRA_UPLOAD_CONCURRENCY, OVRA_MAX_RESULT_FILE_BYTES, OVRA_RETRIES, OVRA_RETRY_BUDGET
//     or OVRA_SONAR_WAIT, or no service details: the failure is shown and the run ends with
//     status 1 before any request is made. An error the command parser hands back is logged and
//     ends the run with status 1 (4 for a forced gate that could not get a decision). Every
//     finished run ends there too.
//   - plugin/commands/definitions.cpp (through FlagView::Exit and Io::exit): a command that fails
//     shows its help page and ends the run with status 1.
//   - tools/nimbra/main.cpp, the host stand-in: its unreadable configuration (status 1).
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
