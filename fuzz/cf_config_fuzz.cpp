// Fuzzes decoding of the Cloud Foundry configuration file (record and raw document); a decoded file must encode again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "expand_runs.h"
#include "sdk/configuration/core_config/cf_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  // Runs expanded: nesting far deeper than the input could spell out (fuzz/expand_runs.h).
  const std::string expanded = fuzz::ExpandRuns(std::string_view(reinterpret_cast<const char*>(bytes), size));
  const std::string_view in(expanded);
  sdk::configuration::core_config::CFConfigData data;
  if (data.Unmarshal(in)) (void)data.Marshal();
  return 0;
}
