// SHA-256 (FIPS 180-4) of bytes in memory, for the digests the run report gives of the files a
// run sent. On POSIX the TLS library's digest (which uses the processor's SHA instructions where
// there are any) computes it; the Windows build, which has no such library, uses our own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// The 32-byte digest of `bytes`, by the fastest implementation of the platform.
std::array<uint8_t, 32> Sha256(std::string_view bytes);

// The same digest by our own implementation, on every platform (the Windows build's Sha256).
std::array<uint8_t, 32> Sha256Portable(std::string_view bytes);

// A digest as 64 lowercase hexadecimal digits.
std::string HexDigest(const std::array<uint8_t, 32>& digest);
// Sha256(bytes) as 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace base
