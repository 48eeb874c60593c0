// Fuzzes token claims: the input as a whole token, and as the claims part of one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "expand_runs.h"
#include "sdk/configuration/core_config/token_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs expanded: nesting far deeper than the input could spell out (fuzz/expand_runs.h).
  const std::string expanded = fuzz::ExpandRuns(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view in(expanded);
  namespace cc = sdk::configuration::core_config;
  (void)cc::NewIAMTokenInfo(in);
  (void)cc::NewUAATokenInfo(in);
  std::string encoded = base::base64::Encode(in);
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();  // tokens omit padding
  const std::string token = "bearer eyJhbGciOiJub25lIn0." + encoded + ".c2ln";
  (void)cc::NewIAMTokenInfo(token);
  (void)cc::NewUAATokenInfo(token);
  return 0;
}
