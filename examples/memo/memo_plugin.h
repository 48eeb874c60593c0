// memo, an example plug-in: keeps short memos in its settings store. Two commands:
//   nimbra memo add [--text TEXT]   saves a memo (asked for when --text is not given)
//   nimbra memo list                shows the saved memos as a table
// Both need a login to the host and speak the host's language (catalogues in i18n/).
#pragma once

#include <string>
#include <vector>

#include "sdk/plugin/plugin.h"

namespace memo {

class MemoPlugin final : public sdk::plugin::Plugin {
 public:
  // Cheap and without side effects: the host calls it for the handshake.
  sdk::plugin::PluginMetadata GetMetadata() override;
  // Runs the command named in `args`. A refused command line ends the process with status 2;
  // otherwise Run returns, and Main ends with 1 after a reported failure, else 0.
  void Run(sdk::plugin::PluginContext& context, const std::vector<std::string>& args) override;
};

}  // namespace memo
