// Fuzzes decoding of the plug-in settings store file (a decoded file must encode again) and the
// reading of a stored text as a floating-point number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "expand_runs.h"
#include "sdk/plugin/plugin_config_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  // Runs expanded: nesting far deeper than the input could spell out (fuzz/expand_runs.h).
  const std::string expanded = fuzz::ExpandRuns(std::string_view(reinterpret_cast<const char*>(bytes), size));
  const std::string_view in(expanded);
  sdk::plugin::pluginConfig::Settings data;
  if (data.Unmarshal(in)) (void)data.Marshal();
  (void)sdk::plugin::ParseFloatText(in, sdk::plugin::DefaultFloatTextReader());
  return 0;
}
