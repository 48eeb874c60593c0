// Fuzzes base64 decoding; encoding then decoding must give the input back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)base::base64::Decode(in);
  auto back = base::base64::Decode(base::base64::Encode(in));
  if (!back || *back != in) std::abort();
  return 0;
}
