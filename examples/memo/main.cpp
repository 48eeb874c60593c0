// The plug-in program: the host starts it once for the handshake ("SendMetadata") and once per
// command run. The SDK's Main tells the two apart.
#include <cstdio>

#include "base/platform/process_exit.h"
#include "memo_plugin.h"
#include "sdk/i18n/tfunc.h"
#include "sdk/plugin/plugin.h"

int main(int argc, char** argv) {
  // Before Main, which makes T: the translation functions it makes then serve these ids too.
  for (const memo::Catalogue& c : memo::Catalogues()) {
    if (auto added = sdk::i18n::AddCatalogue(c.name, c.json); !added) {
      std::fprintf(stderr, "memo: broken catalogue: %s\n", added.error().text.c_str());
      base::ExitProcess(2);
    }
  }
  memo::MemoPlugin plugin;
  // Colours follow the host's setting (`nimbra config --color`, NIMBRA_COLOR); a Run that returns
  // ends with status 1 when it reported a failure with Failed, else 0.
  sdk::plugin::Main(plugin, argc, argv, {.HostColors = true, .ExitOneAfterFailed = true});
}
