#include "base/sha256.h"

namespace base {

std::array<uint8_t, 32> Sha256(std::string_view bytes) { return Sha256Portable(bytes); }

}  // namespace base
