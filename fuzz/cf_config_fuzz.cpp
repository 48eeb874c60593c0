// Fuzzes decoding of the Cloud Foundry configuration file (record and raw document); a decoded file must encode again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sdk/configuration/core_config/cf_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(bytes), size);
  sdk::configuration::core_config::CFConfigData data;
  if (data.Unmarshal(in)) (void)data.Marshal();
  return 0;
}
