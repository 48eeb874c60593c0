// Fuzzes the JSON validity check; both entry points must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_validity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (base::CheckJson(in).has_value() != base::IsValidJson(in)) std::abort();
  return 0;
}
