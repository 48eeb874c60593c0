// lookup, an example plug-in: one GET with the user's login to the service URL named by the
// environment variable LOOKUP_URL, the answer's body printed as it came.
//   nimbra lookup get
// The request goes through sdk::rest::SessionClient: it sends the host's stored token, refreshes
// it when it has expired or when the service answers 401 (then sends once more), traces the
// exchange when the host's trace is on, and gives up after the host's time limit (HTTPTimeout in
// the host's main file, in seconds; 60 s when unset).
#pragma once

#include <string>
#include <vector>

#include "sdk/plugin/plugin.h"

namespace lookup {

// The environment variable that names the service URL.
inline constexpr const char* kURLVariable = "LOOKUP_URL";

class LookupPlugin final : public sdk::plugin::Plugin {
 public:
  // Cheap and without side effects: the host calls it for the handshake.
  sdk::plugin::PluginMetadata GetMetadata() override;
  // Runs the command named in `args`. A refused command line ends the process with status 2; a
  // failed request is reported with Failed and Main ends with 1; success ends with 0.
  void Run(sdk::plugin::PluginContext& context, const std::vector<std::string>& args) override;
};

}  // namespace lookup
