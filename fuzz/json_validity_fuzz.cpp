// Fuzzes the JSON validity check; both entry points must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_validity.h"
#include "expand_runs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs expanded: nesting far deeper than the input could spell out (fuzz/expand_runs.h).
  const std::string expanded = fuzz::ExpandRuns(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view in(expanded);
  if (base::CheckJson(in).has_value() != base::IsValidJson(in)) std::abort();
  return 0;
}
