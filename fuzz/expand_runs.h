// Expands runs in a fuzz input, so that an input of a few bytes can stand for a document nested
// far deeper than the 8 KiB inputs could spell out (a 100,000-level answer, a million open
// brackets). The byte 0x01 followed by a count byte C, a length byte L (1 to 8) and L bytes of a
// unit stands for the unit repeated (C + 1)^2 * 16 times: up to about a million times. Every
// other byte is copied as it is, and so is a 0x01 that does not start a well-formed run. The
// result stops growing at 8 MiB so a run stays quick. The marker bytes are ordinary input, so the
// fuzzer finds them by mutation and through the dictionary fuzz/runs.dict.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fuzz {

inline std::string ExpandRuns(std::string_view in) {
  constexpr size_t kMaxOut = 8u << 20;
  std::string out;
  size_t i = 0;
  while (i < in.size() && out.size() < kMaxOut) {
    const auto length = i + 2 < in.size() ? static_cast<unsigned char>(in[i + 2]) : 0u;
    if (in[i] != '\x01' || length < 1 || length > 8 || i + 3 + length > in.size()) {
      out.push_back(in[i++]);
      continue;
    }
    const size_t count = static_cast<size_t>(static_cast<unsigned char>(in[i + 1]) + 1);
    const std::string_view unit = in.substr(i + 3, length);
    for (size_t n = count * count * 16; n > 0 && out.size() < kMaxOut; --n) out.append(unit);
    i += 3 + length;
  }
  return out;
}

}  // namespace fuzz
