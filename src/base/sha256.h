// SHA-256 (FIPS 180-4) of bytes in memory, for the digests the run report gives of the files a
// run sent. Our own because the Windows build has no crypto library to ask.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// The 32-byte digest of `bytes`.
std::array<uint8_t, 32> Sha256(std::string_view bytes);

// The digest as 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace base
