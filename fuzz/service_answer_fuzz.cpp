// Fuzzes the decoding of a service answer: the first JSON value of a body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "expand_runs.h"
#include "plugin/ovra/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs expanded: nesting far deeper than the input could spell out (fuzz/expand_runs.h).
  const std::string expanded = fuzz::ExpandRuns(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view in(expanded);
  const auto v = ovra::DecodeFirstObject(in);
  if (!v.is_object()) std::abort();
  return 0;
}
