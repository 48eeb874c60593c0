// Decoding of the character encodings that XML result files declare, to UTF-8. The legacy
// encodings decode through tables generated at build time from the build machine's own
// converters (cmake/text_tables.cmake), so a document gets the same result on every platform
// built there; a table is decompressed the first time a document needs it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

// Decodes `bytes` (without byte-order mark) as UTF-16, little- or big-endian. Errors: "line N:
// unpaired UTF-16 surrogate", "line N: document ends inside a UTF-16 code unit", N counted in the
// text decoded so far.
Result<std::string> DecodeUtf16(std::string_view bytes, bool big_endian);

// Decodes `bytes` in the WHATWG encoding `encoding` (a canonical name from the label table, not
// UTF-8, UTF-16 or "replacement") to UTF-8. Any byte sequence the encoding does not define is an
// error, which names the line (counted in `bytes`) and the offending byte: "line N: byte 0xXX is
// not valid in encoding E" (single-byte encodings), "line N: byte 0xXX starts a sequence that is
// not valid in encoding E", "line N: document ends inside a multi-byte character of encoding E";
// "line 1: encoding \"E\" is not supported" for a name without a decoder.
Result<std::string> DecodeToUtf8(std::string_view bytes, std::string_view encoding);

// The same decoding over a document that arrives in pieces, cut anywhere (inside a code unit, a
// surrogate pair or a multi-byte character): the pieces decoded one after the other give the
// whole document's output and its first error, line included. What a piece leaves unfinished (at
// most a few bytes of one character) is kept until the next; the functions above are this
// decoder fed once.
class StreamDecoder {
 public:
  // UTF-16 without byte-order mark.
  static StreamDecoder Utf16(bool big_endian);
  // A legacy encoding, as for DecodeToUtf8; fails as it does for a name without a decoder.
  static Result<StreamDecoder> Legacy(std::string_view encoding);

  StreamDecoder(StreamDecoder&&) noexcept;
  StreamDecoder& operator=(StreamDecoder&&) noexcept;
  ~StreamDecoder();

  // Appends the UTF-8 form of the next `bytes` to `out`; `last` when they end the document. After
  // an error, nothing more may be decoded.
  Result<void> Decode(std::string_view bytes, std::string& out, bool last);

  struct Core;

 private:
  explicit StreamDecoder(std::unique_ptr<Core> core);
  std::unique_ptr<Core> core_;
};

}  // namespace base
