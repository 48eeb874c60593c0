// Fuzzes the XML well-formedness check, encoding detection and declarations included.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/xml_check.h"
#include "expand_runs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs expanded: elements nested far deeper than the input could spell out (fuzz/expand_runs.h).
  const std::string expanded = fuzz::ExpandRuns(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)base::CheckXml(expanded);
  return 0;
}
