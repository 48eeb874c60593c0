#include "base/encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "base/embedded.h"
#include "base/text_scan.h"

namespace base {
namespace {

using text_scan::AppendUtf8;
using text_scan::LineAt;

std::unexpected<Error> FailAt(std::string_view text, size_t at, const std::string& what) {
  return Fail("line " + std::to_string(LineAt(text, at)) + ": " + what);
}

std::string ByteHex(unsigned char b) {
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[b >> 4] + kHex[b & 15];
}

// ---------------------------------------------------------------------------------------------
// The generated tables (cmake/generators/text_tables.cpp writes them; the layouts are its).

constexpr uint32_t kUndefined = 0xFFFFFFFF;
constexpr uint32_t kMore = 0x80000000;          // | child node: the sequence needs another byte
constexpr uint32_t kSequence = 0x40000000;      // | word offset of a count-prefixed code point list
constexpr uint32_t kFourByte = 0x20000000;      // GB18030 four-byte form
constexpr uint32_t kInvalidAfter = 0x10000000;  // refused once read whole: the error follows it
constexpr uint32_t kPayload = 0x1FFFFFFF;
constexpr uint32_t kSingleByteTable = 1, kTrieTable = 2, kIso2022JpTable = 3;

using Words = std::vector<uint32_t>;

// ---------------------------------------------------------------------------------------------
// Single-byte encodings: the code point of each byte, kUndefined where the encoding has none.

using ByteTable = std::array<uint32_t, 256>;

Result<std::string> DecodeSingleByte(std::string_view bytes, std::span<const uint32_t, 256> table,
                                     std::string_view encoding) {
  bool ascii_identity = true;
  for (uint32_t b = 0; b < 0x80; ++b) ascii_identity = ascii_identity && table[b] == b;
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    if (ascii_identity) {
      // Copy the run of ASCII bytes, 8 at a time while possible.
      size_t j = i;
      for (uint64_t word; j + 8 <= n; j += 8) {
        std::memcpy(&word, bytes.data() + j, 8);
        if (word & 0x8080808080808080ULL) break;
      }
      while (j < n && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
      out.append(bytes.data() + i, j - i);
      i = j;
      if (i >= n) break;
    }
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (table[b] == kUndefined) {
      return FailAt(bytes, i, "byte " + ByteHex(b) + " is not valid in encoding " + std::string(encoding));
    }
    AppendUtf8(out, table[b]);
    ++i;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Stateless multi-byte encodings: a trie of 256-entry nodes, node 0 for the first byte of a
// character. A character that needs more bytes than the document has left is incomplete; any
// other undefined sequence is invalid, reported at its first byte.

std::unexpected<Error> Invalid(std::string_view bytes, size_t at, std::string_view encoding) {
  return FailAt(bytes, at,
                "byte " + ByteHex(static_cast<unsigned char>(bytes[at])) +
                    " starts a sequence that is not valid in encoding " + std::string(encoding));
}

std::unexpected<Error> Incomplete(std::string_view bytes, size_t at, std::string_view encoding) {
  return FailAt(bytes, at, "document ends inside a multi-byte character of encoding " + std::string(encoding));
}

class TrieDecoder {
 public:
  // Layout: kTrieTable, node count, sequence words, run count, the nodes, the sequence words
  // (each list a count followed by that many code points), the runs of the GB18030 four-byte
  // form as (first linear index, first code point, length).
  static std::optional<TrieDecoder> From(const Words& w) {
    if (w.size() < 4 || w[0] != kTrieTable || w[1] == 0) return std::nullopt;
    const size_t nodes = w[1], seq = w[2], runs = w[3];
    if (w.size() != 4 + nodes * 256 + seq + runs * 3) return std::nullopt;
    TrieDecoder d;
    d.nodes_ = std::span(w).subspan(4, nodes * 256);
    d.sequences_ = std::span(w).subspan(4 + nodes * 256, seq);
    d.runs_ = std::span(w).subspan(4 + nodes * 256 + seq);
    return d;
  }

  Result<std::string> Decode(std::string_view bytes, std::string_view encoding) const {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    bool ascii_identity = true;
    for (uint32_t c = 0; c < 0x80; ++c) ascii_identity = ascii_identity && nodes_[c] == c;
    std::string out;
    out.reserve(n + n / 2);
    for (size_t i = 0; i < n;) {
      if (ascii_identity && b[i] < 0x80) {
        size_t j = i + 1;
        while (j < n && b[j] < 0x80) ++j;
        out.append(bytes.data() + i, j - i);
        i = j;
        continue;
      }
      uint32_t e = nodes_[b[i]];
      size_t j = i + 1;
      while (e != kUndefined && (e & kMore)) {
        if (j >= n) return Incomplete(bytes, i, encoding);
        const size_t child = e & kPayload;
        if (child * 256 >= nodes_.size()) return Invalid(bytes, i, encoding);
        e = nodes_[child * 256 + b[j++]];
      }
      if (e == kUndefined) return Invalid(bytes, i, encoding);
      if (e & kInvalidAfter) {
        // The converters the table was made from read such a sequence whole before refusing it,
        // and so name the byte after it (0x00 at the end of the document).
        if (j < n) return Invalid(bytes, j, encoding);
        return FailAt(bytes, j, "byte 0x00 starts a sequence that is not valid in encoding " + std::string(encoding));
      }
      if (e & kFourByte) {
        // Two bytes read, two to come: 81-FE then 30-39, numbered linearly over all four.
        if (n - i < 4) return Incomplete(bytes, i, encoding);
        const unsigned b1 = b[i], b2 = b[i + 1], b3 = b[i + 2], b4 = b[i + 3];
        if (b3 < 0x81 || b3 > 0xFE || b4 < 0x30 || b4 > 0x39) return Invalid(bytes, i, encoding);
        const uint32_t linear = (((b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30);
        const uint32_t cp = FourByte(linear);
        if (cp == kUndefined) return Invalid(bytes, i, encoding);
        AppendUtf8(out, cp);
        i += 4;
        continue;
      }
      if (e & kSequence) {
        const size_t at = e & kPayload;
        if (at >= sequences_.size() || at + 1 + sequences_[at] > sequences_.size()) return Invalid(bytes, i, encoding);
        for (size_t k = 0; k < sequences_[at]; ++k) AppendUtf8(out, sequences_[at + 1 + k]);
      } else {
        AppendUtf8(out, e);
      }
      i = j;
    }
    return out;
  }

 private:
  uint32_t FourByte(uint32_t linear) const {
    // Runs are sorted by linear index: find the last that starts at or before it.
    size_t lo = 0, hi = runs_.size() / 3;
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (runs_[mid * 3] <= linear)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == 0) return kUndefined;
    const uint32_t* run = &runs_[(lo - 1) * 3];
    return linear - run[0] < run[2] ? run[1] + (linear - run[0]) : kUndefined;
  }

  std::span<const uint32_t> nodes_, sequences_, runs_;
};

// ---------------------------------------------------------------------------------------------
// ISO-2022-JP: ASCII until an escape sequence selects another set. ESC ( B selects ASCII,
// ESC ( J JIS X 0201 Roman, ESC $ @ and ESC $ B JIS X 0208 (two bytes a character). Controls,
// space and DEL pass unchanged in every set; bytes of 0x80 and above are invalid. An ESC that
// starts no known sequence is itself a control; one too close to the end to tell is incomplete
// (three bytes are needed, four after ESC $ (). Layout: kIso2022JpTable, 94 Roman code points for
// bytes 21-7E, then the 94x94 JIS X 0208 cells, kUndefined where empty.

Result<std::string> DecodeIso2022Jp(std::string_view bytes, const Words& w, std::string_view encoding) {
  constexpr size_t kRoman = 1, kJis = 1 + 94;
  if (w.size() != kJis + 94 * 94 || w[0] != kIso2022JpTable)
    return Fail("line 1: cannot decode encoding " + std::string(encoding));
  enum { kAscii, kRomanSet, kJisSet } set = kAscii;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  std::string out;
  out.reserve(n + n / 2);
  for (size_t i = 0; i < n;) {
    const unsigned c = b[i];
    if (c == 0x1B) {
      if (n - i < 3) return Incomplete(bytes, i, encoding);
      if (b[i + 1] == '(' && (b[i + 2] == 'B' || b[i + 2] == 'J')) {
        set = b[i + 2] == 'B' ? kAscii : kRomanSet;
        i += 3;
        continue;
      }
      if (b[i + 1] == '$' && (b[i + 2] == '@' || b[i + 2] == 'B')) {
        set = kJisSet;
        i += 3;
        continue;
      }
    }
    if (c >= 0x80) return Invalid(bytes, i, encoding);
    if (set == kAscii || c < 0x21 || c == 0x7F) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (set == kRomanSet) {
      AppendUtf8(out, w[kRoman + c - 0x21]);
      ++i;
    } else {
      if (n - i < 2) return Incomplete(bytes, i, encoding);
      const unsigned c2 = b[i + 1];
      if (c2 < 0x21 || c2 > 0x7E) return Invalid(bytes, i, encoding);
      const uint32_t cp = w[kJis + (c - 0x21) * 94 + (c2 - 0x21)];
      if (cp == kUndefined) return Invalid(bytes, i, encoding);
      AppendUtf8(out, cp);
      i += 2;
    }
  }
  return out;
}

}  // namespace

Result<std::string> DecodeUtf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size() & ~size_t{1};
  auto unit = [&](size_t i) -> char32_t {
    return big_endian ? (char32_t(b[i]) << 8 | b[i + 1]) : (char32_t(b[i + 1]) << 8 | b[i]);
  };
  for (size_t i = 0; i < n; i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDFFF) {
      const bool paired = c <= 0xDBFF && i + 2 < n && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF;
      if (!paired) return FailAt(out, out.size(), "unpaired UTF-16 surrogate");
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    }
    AppendUtf8(out, c);
  }
  if (n != bytes.size()) return FailAt(out, out.size(), "document ends inside a UTF-16 code unit");
  return out;
}

Result<std::string> DecodeToUtf8(std::string_view bytes, std::string_view encoding) {
  if (encoding == "x-user-defined") {
    ByteTable table;
    for (uint32_t b = 0; b < 256; ++b) table[b] = b < 0x80 ? b : 0xF780 + (b - 0x80);
    return DecodeSingleByte(bytes, table, encoding);
  }
  const std::string file = "encoding-" + std::string(encoding == "gbk" ? "gb18030" : encoding) + ".bin";
  const Words* words = TextTableWords(file);
  if (words == nullptr) return Fail("line 1: encoding \"" + std::string(encoding) + "\" is not supported");
  const Words& w = *words;
  switch (w.front()) {
    case kSingleByteTable:
      if (w.size() == 257) return DecodeSingleByte(bytes, std::span<const uint32_t, 256>(w.data() + 1, 256), encoding);
      break;
    case kTrieTable:
      if (auto trie = TrieDecoder::From(w)) return trie->Decode(bytes, encoding);
      break;
    case kIso2022JpTable: return DecodeIso2022Jp(bytes, w, encoding);
  }
  return Fail("line 1: cannot decode encoding " + std::string(encoding));
}

}  // namespace base
