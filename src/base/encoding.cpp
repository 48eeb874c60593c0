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

// Line numbers of the errors: LineAt's count over the bytes read before (or the text written
// before, for UTF-16), kept across the pieces.
using text_scan::LineTracker;

// The line of position `at` of the piece `b` (n bytes), after the pieces `lines` has counted.
uint64_t LineOf(const LineTracker& lines, const unsigned char* b, size_t n, size_t at) {
  LineTracker l = lines;
  const auto* p = reinterpret_cast<const char*>(b);
  l.Add(p, p + at);
  return l.LineBefore(at < n ? b[at] : -1);
}

std::unexpected<Error> FailLine(uint64_t line, const std::string& what) {
  return Fail("line " + std::to_string(line) + ": " + what);
}

// ---------------------------------------------------------------------------------------------
// Stateless multi-byte encodings: a trie of 256-entry nodes, node 0 for the first byte of a
// character.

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

  bool AsciiIdentity() const {
    bool ascii_identity = true;
    for (uint32_t c = 0; c < 0x80; ++c) ascii_identity = ascii_identity && nodes_[c] == c;
    return ascii_identity;
  }

  // Decodes b[0, n) up to the first character that needs bytes beyond it (all of it when `last`)
  // and returns the count of bytes read. A character that needs more bytes than the document has
  // left is incomplete; any other undefined sequence is invalid, reported at its first byte.
  Result<size_t> Run(const unsigned char* b, size_t n, bool last, bool ascii_identity, const LineTracker& lines,
                     std::string& out, std::string_view encoding) const {
    const auto invalid = [&](size_t at) {
      return FailLine(
          LineOf(lines, b, n, at),
          "byte " + ByteHex(b[at]) + " starts a sequence that is not valid in encoding " + std::string(encoding));
    };
    const auto incomplete = [&](size_t at) {
      return FailLine(LineOf(lines, b, n, at),
                      "document ends inside a multi-byte character of encoding " + std::string(encoding));
    };
    for (size_t i = 0; i < n;) {
      if (ascii_identity && b[i] < 0x80) {
        size_t j = i + 1;
        while (j < n && b[j] < 0x80) ++j;
        out.append(reinterpret_cast<const char*>(b) + i, j - i);
        i = j;
        continue;
      }
      uint32_t e = nodes_[b[i]];
      size_t j = i + 1;
      while (e != kUndefined && (e & kMore)) {
        if (j >= n) {
          if (!last) return i;
          return incomplete(i);
        }
        const size_t child = e & kPayload;
        if (child * 256 >= nodes_.size()) return invalid(i);
        e = nodes_[child * 256 + b[j++]];
      }
      if (e == kUndefined) return invalid(i);
      if (e & kInvalidAfter) {
        // The converters the table was made from read such a sequence whole before refusing it,
        // and so name the byte after it (0x00 at the end of the document).
        if (j < n) return invalid(j);
        if (!last) return i;
        return FailLine(LineOf(lines, b, n, j),
                        "byte 0x00 starts a sequence that is not valid in encoding " + std::string(encoding));
      }
      if (e & kFourByte) {
        // Two bytes read, two to come: 81-FE then 30-39, numbered linearly over all four.
        if (n - i < 4) {
          if (!last) return i;
          return incomplete(i);
        }
        const unsigned b1 = b[i], b2 = b[i + 1], b3 = b[i + 2], b4 = b[i + 3];
        if (b3 < 0x81 || b3 > 0xFE || b4 < 0x30 || b4 > 0x39) return invalid(i);
        const uint32_t linear = (((b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30);
        const uint32_t cp = FourByte(linear);
        if (cp == kUndefined) return invalid(i);
        AppendUtf8(out, cp);
        i += 4;
        continue;
      }
      if (e & kSequence) {
        const size_t at = e & kPayload;
        if (at >= sequences_.size() || at + 1 + sequences_[at] > sequences_.size()) return invalid(i);
        for (size_t k = 0; k < sequences_[at]; ++k) AppendUtf8(out, sequences_[at + 1 + k]);
      } else {
        AppendUtf8(out, e);
      }
      i = j;
    }
    return n;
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
// (three bytes are needed). Layout: kIso2022JpTable, 94 Roman code points for bytes 21-7E, then
// the 94x94 JIS X 0208 cells, kUndefined where empty.

constexpr size_t kIsoRoman = 1, kIsoJis = 1 + 94;
enum class IsoSet : uint8_t { kAscii, kRoman, kJis };

bool IsIso2022JpTable(const Words& w) { return w.size() == kIsoJis + 94 * 94 && w[0] == kIso2022JpTable; }

}  // namespace

// What a decoder keeps between pieces: its tables, the set an ISO-2022-JP escape selected, the
// bytes of an unfinished character and the line count.
struct StreamDecoder::Core {
  enum class Kind : uint8_t { kUtf16, kSingleByte, kTrie, kIso2022Jp } kind = Kind::kUtf16;
  bool big_endian = false;
  std::string encoding;
  ByteTable own_table{};            // x-user-defined, computed
  const uint32_t* table = nullptr;  // single-byte: 256 code points
  std::optional<TrieDecoder> trie;  // multi-byte
  const Words* words = nullptr;     // ISO-2022-JP
  bool ascii_identity = false;      // single-byte and trie: bytes below 0x80 are themselves
  IsoSet set = IsoSet::kAscii;
  std::string pending;  // bytes of a character cut by the end of a piece
  LineTracker lines;    // UTF-16: of the text written; else: of the bytes read

  Result<size_t> Run(const unsigned char* b, size_t n, bool last, std::string& out);
  Result<size_t> Utf16(const unsigned char* b, size_t n, bool last, std::string& out);
  Result<size_t> SingleByte(const unsigned char* b, size_t n, std::string& out);
  Result<size_t> Iso2022Jp(const unsigned char* b, size_t n, bool last, std::string& out);
};

Result<size_t> StreamDecoder::Core::Run(const unsigned char* b, size_t n, bool last, std::string& out) {
  Result<size_t> read = 0;
  switch (kind) {
    case Kind::kUtf16: return Utf16(b, n, last, out);  // counts the lines of its output itself
    case Kind::kSingleByte: read = SingleByte(b, n, out); break;
    case Kind::kTrie: read = trie->Run(b, n, last, ascii_identity, lines, out, encoding); break;
    case Kind::kIso2022Jp: read = Iso2022Jp(b, n, last, out); break;
  }
  if (read) lines.Add(reinterpret_cast<const char*>(b), reinterpret_cast<const char*>(b) + *read);
  return read;
}

Result<size_t> StreamDecoder::Core::Utf16(const unsigned char* b, size_t n, bool last, std::string& out) {
  const size_t written = out.size();
  // Errors name the line of the text written so far, this piece's included.
  const auto fail = [&](const std::string& what) {
    LineTracker l = lines;
    l.Add(out.data() + written, out.data() + out.size());
    return FailLine(l.LineBefore(-1), what);
  };
  const size_t units = n & ~size_t{1};
  auto unit = [&](size_t i) -> char32_t {
    return big_endian ? (char32_t(b[i]) << 8 | b[i + 1]) : (char32_t(b[i + 1]) << 8 | b[i]);
  };
  size_t i = 0;
  for (; i < units; i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 2 >= units && !last) break;  // its low half may be in the next piece
      const bool paired = c <= 0xDBFF && i + 2 < units && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF;
      if (!paired) return fail("unpaired UTF-16 surrogate");
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    }
    AppendUtf8(out, c);
  }
  if (last && i != n) return fail("document ends inside a UTF-16 code unit");
  lines.Add(out.data() + written, out.data() + out.size());
  return i;
}

Result<size_t> StreamDecoder::Core::SingleByte(const unsigned char* b, size_t n, std::string& out) {
  for (size_t i = 0; i < n;) {
    if (ascii_identity) {
      // Copy the run of ASCII bytes, 8 at a time while possible.
      size_t j = i;
      for (uint64_t word; j + 8 <= n; j += 8) {
        std::memcpy(&word, b + j, 8);
        if (word & 0x8080808080808080ULL) break;
      }
      while (j < n && b[j] < 0x80) ++j;
      out.append(reinterpret_cast<const char*>(b) + i, j - i);
      i = j;
      if (i >= n) break;
    }
    if (table[b[i]] == kUndefined) {
      return FailLine(LineOf(lines, b, n, i), "byte " + ByteHex(b[i]) + " is not valid in encoding " + encoding);
    }
    AppendUtf8(out, table[b[i]]);
    ++i;
  }
  return n;
}

Result<size_t> StreamDecoder::Core::Iso2022Jp(const unsigned char* b, size_t n, bool last, std::string& out) {
  const Words& w = *words;
  const auto invalid = [&](size_t at) {
    return FailLine(LineOf(lines, b, n, at),
                    "byte " + ByteHex(b[at]) + " starts a sequence that is not valid in encoding " + encoding);
  };
  const auto incomplete = [&](size_t at) {
    return FailLine(LineOf(lines, b, n, at), "document ends inside a multi-byte character of encoding " + encoding);
  };
  for (size_t i = 0; i < n;) {
    const unsigned c = b[i];
    if (c == 0x1B) {
      if (n - i < 3) {
        if (!last) return i;
        return incomplete(i);
      }
      if (b[i + 1] == '(' && (b[i + 2] == 'B' || b[i + 2] == 'J')) {
        set = b[i + 2] == 'B' ? IsoSet::kAscii : IsoSet::kRoman;
        i += 3;
        continue;
      }
      if (b[i + 1] == '$' && (b[i + 2] == '@' || b[i + 2] == 'B')) {
        set = IsoSet::kJis;
        i += 3;
        continue;
      }
    }
    if (c >= 0x80) return invalid(i);
    if (set == IsoSet::kAscii || c < 0x21 || c == 0x7F) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (set == IsoSet::kRoman) {
      AppendUtf8(out, w[kIsoRoman + c - 0x21]);
      ++i;
    } else {
      if (n - i < 2) {
        if (!last) return i;
        return incomplete(i);
      }
      const unsigned c2 = b[i + 1];
      if (c2 < 0x21 || c2 > 0x7E) return invalid(i);
      const uint32_t cp = w[kIsoJis + (c - 0x21) * 94 + (c2 - 0x21)];
      if (cp == kUndefined) return invalid(i);
      AppendUtf8(out, cp);
      i += 2;
    }
  }
  return n;
}

StreamDecoder::StreamDecoder(std::unique_ptr<Core> core) : core_(std::move(core)) {}
StreamDecoder::StreamDecoder(StreamDecoder&&) noexcept = default;
StreamDecoder& StreamDecoder::operator=(StreamDecoder&&) noexcept = default;
StreamDecoder::~StreamDecoder() = default;

StreamDecoder StreamDecoder::Utf16(bool big_endian) {
  auto core = std::make_unique<Core>();
  core->kind = Core::Kind::kUtf16;
  core->big_endian = big_endian;
  return StreamDecoder(std::move(core));
}

Result<StreamDecoder> StreamDecoder::Legacy(std::string_view encoding) {
  auto core = std::make_unique<Core>();
  core->encoding = std::string(encoding);
  if (encoding == "x-user-defined") {
    for (uint32_t b = 0; b < 256; ++b) core->own_table[b] = b < 0x80 ? b : 0xF780 + (b - 0x80);
    core->kind = Core::Kind::kSingleByte;
    core->table = core->own_table.data();
    core->ascii_identity = true;
    return StreamDecoder(std::move(core));
  }
  const std::string file = "encoding-" + std::string(encoding == "gbk" ? "gb18030" : encoding) + ".bin";
  const Words* words = TextTableWords(file);
  if (words == nullptr) return Fail("line 1: encoding \"" + std::string(encoding) + "\" is not supported");
  const Words& w = *words;
  switch (w.front()) {
    case kSingleByteTable:
      if (w.size() == 257) {
        core->kind = Core::Kind::kSingleByte;
        core->table = w.data() + 1;
        core->ascii_identity = true;
        for (uint32_t b = 0; b < 0x80; ++b) core->ascii_identity = core->ascii_identity && core->table[b] == b;
        return StreamDecoder(std::move(core));
      }
      break;
    case kTrieTable:
      if (auto trie = TrieDecoder::From(w)) {
        core->kind = Core::Kind::kTrie;
        core->ascii_identity = trie->AsciiIdentity();
        core->trie = *trie;
        return StreamDecoder(std::move(core));
      }
      break;
    case kIso2022JpTable:
      if (IsIso2022JpTable(w)) {
        core->kind = Core::Kind::kIso2022Jp;
        core->words = words;
        return StreamDecoder(std::move(core));
      }
      break;
  }
  return Fail("line 1: cannot decode encoding " + std::string(encoding));
}

Result<void> StreamDecoder::Decode(std::string_view bytes, std::string& out, bool last) {
  Core& c = *core_;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t used = 0;
  // A character cut by the last piece: finish it from the first bytes of this one, decoded apart.
  while (!c.pending.empty()) {
    const size_t add = std::min(n - used, std::max<size_t>(c.pending.size(), 8));
    c.pending.append(bytes.data() + used, add);
    used += add;
    auto read =
        c.Run(reinterpret_cast<const unsigned char*>(c.pending.data()), c.pending.size(), last && used == n, out);
    if (!read) return std::unexpected(read.error());
    const size_t rest = c.pending.size() - *read;
    if (rest <= add) {  // what is left is this piece's own: go on in it
      used -= rest;
      c.pending.clear();
      break;
    }
    c.pending.erase(0, *read);
    if (used == n) return {};
  }
  auto read = c.Run(b + used, n - used, last, out);
  if (!read) return std::unexpected(read.error());
  c.pending.assign(bytes.data() + used + *read, n - used - *read);
  return {};
}

Result<std::string> DecodeUtf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  auto done = StreamDecoder::Utf16(big_endian).Decode(bytes, out, true);
  if (!done) return std::unexpected(done.error());
  return out;
}

Result<std::string> DecodeToUtf8(std::string_view bytes, std::string_view encoding) {
  auto decoder = StreamDecoder::Legacy(encoding);
  if (!decoder) return std::unexpected(decoder.error());
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  auto done = decoder->Decode(bytes, out, true);
  if (!done) return std::unexpected(done.error());
  return out;
}

}  // namespace base
