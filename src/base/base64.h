// Standard base64 (RFC 4648 alphabet with "+" and "/", padded with "=", no line breaks).
//
// Besides whole-buffer encoding, two piecewise forms let a large upload produce its base64 text
// straight into a transport buffer without holding a second copy: `Encoder` (push: feed input,
// receive output) and `EncodingReader` (pull: fill a buffer of any size from a fixed input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base::base64 {

// Length of the padded encoding of `n` input bytes.
constexpr uint64_t EncodedLength(uint64_t n) { return (n + 2) / 3 * 4; }

std::string Encode(std::string_view in);

// Decodes padded standard base64. Line breaks ("\r", "\n") are skipped; any other character
// outside the alphabet, missing or misplaced padding, or data after the padding is the error
// "illegal base64 data at input byte N" (N counted in the input, line breaks included).
Result<std::string> Decode(std::string_view in);

// Push form: input may arrive in pieces of any size; the output is the same as Encode of the
// whole input.
class Encoder {
 public:
  // Appends the encoding of every complete 3-byte group of (held bytes + `in`) to `out`, which
  // must have room for EncodedLength(in.size() + 2) characters; returns the count written. Up to
  // two bytes are held back for the next call.
  size_t Update(std::string_view in, char* out);
  // Writes the held bytes with padding (0 or 4 characters); `out` needs room for 4.
  size_t Finish(char* out);

 private:
  unsigned char held_[2] = {0, 0};
  size_t heldCount_ = 0;
};

// Pull form over an input that stays alive and unchanged while the reader is used.
class EncodingReader {
 public:
  explicit EncodingReader(std::string_view in) : in_(in) {}
  // Total characters the reader yields.
  uint64_t Size() const { return EncodedLength(in_.size()); }
  // Writes the next characters, at most `cap`, to `out`; returns the count, 0 only at the end.
  size_t Read(char* out, size_t cap);
  // Starts again from the first character.
  void Rewind() { pos_ = 0; }

 private:
  std::string_view in_;
  uint64_t pos_ = 0;  // characters already produced
};

}  // namespace base::base64
