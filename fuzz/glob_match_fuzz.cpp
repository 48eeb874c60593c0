// Fuzzes wildcard patterns: syntax and matching. The input is a pattern and a name split at the first NUL byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/glob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t cut = in.find('\0');
  const std::string_view pattern = in.substr(0, cut);
  const std::string_view name = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
  const auto matched = base::Match(pattern, name);
  // A malformed pattern is an error whatever the name.
  if (!matched && base::Match(pattern, "").has_value()) std::abort();
  return 0;
}
