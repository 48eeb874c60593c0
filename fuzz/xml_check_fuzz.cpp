// Fuzzes the XML well-formedness check, encoding detection and declarations included.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/xml_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)base::CheckXml(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
