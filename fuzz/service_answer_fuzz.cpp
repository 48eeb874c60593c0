// Fuzzes the decoding of a service answer: the first JSON value of a body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plugin/ovra/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto v = ovra::DecodeFirstObject(in);
  if (!v.is_object()) std::abort();
  return 0;
}
