// SHA-256 (FIPS 180-4) of bytes in memory or arriving in pieces, for the digests the run report
// gives of the files a run sent. On POSIX the TLS library's digest (which uses the processor's SHA instructions where
// there are any) computes it; the Windows build, which has no such library, uses our own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace base {

// The 32-byte digest of `bytes`, by the fastest implementation of the platform.
std::array<uint8_t, 32> Sha256(std::string_view bytes);

// The same digest by our own implementation, on every platform (the Windows build's Sha256).
std::array<uint8_t, 32> Sha256Portable(std::string_view bytes);

// Our own implementation over bytes that arrive in pieces: Finish gives Sha256Portable of them all,
// however they were cut.
class Sha256PortableStream {
 public:
  Sha256PortableStream();
  void Update(std::string_view bytes);
  // The digest of everything given; call once, last.
  std::array<uint8_t, 32> Finish();

 private:
  uint32_t h_[8];
  unsigned char held_[64];
  size_t heldCount_ = 0;
  uint64_t total_ = 0;
};

// The digest of bytes that arrive in pieces, by the fastest implementation of the platform:
// Finish gives Sha256 of them all, however they were cut.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void Update(std::string_view bytes);
  // The digest of everything given; call once, last.
  std::array<uint8_t, 32> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A digest as 64 lowercase hexadecimal digits.
std::string HexDigest(const std::array<uint8_t, 32>& digest);
// Sha256(bytes) as 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace base
