// The plug-in program: the host starts it once for the handshake ("SendMetadata") and once per
// command run. The SDK's Main tells the two apart.
#include <cstdio>

#include "memo_plugin.h"
#include "sdk/i18n/tfunc.h"
#include "sdk/plugin/plugin.h"

int main(int argc, char** argv) {
  // Before Main, which makes T: the translation functions it makes then serve these ids too. The
  // catalogues are those of i18n/ (nimbra_plugin_add_catalogues in CMakeLists.txt).
  if (auto added = sdk::i18n::AddCompiledCatalogues(); !added) {
    std::fprintf(stderr, "memo: broken catalogue: %s\n", added.error().text.c_str());
    sdk::plugin::Exit(2);
  }
  memo::MemoPlugin plugin;
  // Colours follow the host's setting (`nimbra config --color`, NIMBRA_COLOR); a Run that returns
  // ends with status 1 when it reported a failure with Failed, else 0.
  sdk::plugin::Main(plugin, argc, argv, {.HostColors = true, .ExitOneAfterFailed = true});
}
