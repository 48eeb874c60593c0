#include "base/base64.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace base::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// -1 marks a byte outside the alphabet. That includes "=" and line breaks, so Decode must deal
// with those before it looks a character up.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kDecode = MakeDecodeTable();

// Encodes one group of 1 to 3 bytes into 4 characters, padding the missing ones.
inline void EncodeGroup(const unsigned char* in, size_t n, char* out) {
  // The bytes are left-aligned in 24 bits, so missing ones count as zero: "f" (0x66) gives
  // 0x660000, whose first two 6-bit values, 25 and 32, are "Z" and "g".
  uint32_t v = static_cast<uint32_t>(in[0]) << 16;
  if (n > 1) v |= static_cast<uint32_t>(in[1]) << 8;
  if (n > 2) v |= in[2];
  out[0] = kAlphabet[(v >> 18) & 63];
  out[1] = kAlphabet[(v >> 12) & 63];
  out[2] = n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
  out[3] = n > 2 ? kAlphabet[v & 63] : '=';
}

// The two characters of every 12 bits: a group of 3 bytes is two lookups, not four.
constexpr std::array<std::array<char, 2>, 4096> kPairs = [] {
  std::array<std::array<char, 2>, 4096> t{};
  for (size_t i = 0; i < t.size(); ++i) t[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
  return t;
}();

// Encodes the whole groups of `in` (a multiple of 3 bytes) into `out`.
inline void EncodeWhole(const unsigned char* in, size_t n, char* out) {
  for (size_t i = 0; i + 3 <= n; i += 3, out += 4) {
    uint32_t v = static_cast<uint32_t>(in[i]) << 16 | static_cast<uint32_t>(in[i + 1]) << 8 | in[i + 2];
    std::memcpy(out, kPairs[v >> 12].data(), 2);
    std::memcpy(out + 2, kPairs[v & 0xFFF].data(), 2);
  }
}

Error Illegal(size_t at) { return Error("illegal base64 data at input byte " + std::to_string(at)); }

}  // namespace

std::string Encode(std::string_view in) {
  std::string out(EncodedLength(in.size()), '\0');
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  size_t whole = in.size() / 3 * 3;
  EncodeWhole(p, whole, out.data());
  if (whole < in.size()) EncodeGroup(p + whole, in.size() - whole, out.data() + whole / 3 * 4);
  return out;
}

Result<std::string> Decode(std::string_view in) {
  std::string out;
  out.reserve(in.size() / 4 * 3);
  uint32_t acc = 0;
  int count = 0;       // characters in the current group
  int padding = 0;     // "=" seen in the current group
  bool ended = false;  // a padded group was completed
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char c = in[i];
    if (c == '\r' || c == '\n') continue;
    // Only line breaks, skipped above, may follow a padded group.
    if (ended) return std::unexpected(Illegal(i));
    if (c == '=') {
      // Padding may fill only the third and fourth places of a group.
      if (count < 2) return std::unexpected(Illegal(i));
      ++padding;
      ++count;
    } else {
      int8_t v = kDecode[c];
      if (v < 0 || padding > 0) return std::unexpected(Illegal(i));
      acc = acc << 6 | static_cast<uint32_t>(v);
      ++count;
    }
    if (count == 4) {
      // Moves a short group's bits to where a full group has them: "Zg==" leaves acc at 0x660,
      // shifted by 12 to 0x660000, and only the top byte is written.
      acc <<= 6 * padding;
      out.push_back(static_cast<char>(acc >> 16));
      if (padding < 2) out.push_back(static_cast<char>(acc >> 8));
      if (padding < 1) out.push_back(static_cast<char>(acc));
      ended = padding > 0;
      acc = 0;
      count = 0;
      padding = 0;
    }
  }
  // An unfinished group is reported one past the last byte, so "Zm9" fails at 3.
  if (count != 0) return std::unexpected(Illegal(in.size()));
  return out;
}

size_t Encoder::Update(std::string_view in, char* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  size_t n = in.size();
  size_t written = 0;
  if (heldCount_ > 0) {
    while (heldCount_ < 3 && n > 0) {
      // held_ has room for two bytes, so the third goes straight from the input into the group.
      if (heldCount_ == 2) {
        unsigned char group[3] = {held_[0], held_[1], *p};
        EncodeGroup(group, 3, out);
        written = 4;
        heldCount_ = 0;
        ++p;
        --n;
        break;
      }
      held_[heldCount_++] = *p++;
      --n;
    }
    if (heldCount_ > 0) return written;  // input ran out before a group was complete
  }
  size_t whole = n / 3 * 3;
  EncodeWhole(p, whole, out + written);
  written += whole / 3 * 4;
  // No bytes are held at this point and at most two are left over, so they fit held_ from its
  // start.
  for (size_t i = whole; i < n; ++i) held_[heldCount_++] = p[i];
  return written;
}

size_t Encoder::Finish(char* out) {
  if (heldCount_ == 0) return 0;
  EncodeGroup(held_, heldCount_, out);
  // Clearing the count lets the encoder start on a new input.
  heldCount_ = 0;
  return 4;
}

size_t EncodingReader::Read(char* out, size_t cap) {
  const auto* p = reinterpret_cast<const unsigned char*>(in_.data());
  size_t written = 0;
  uint64_t total = Size();
  while (written < cap && pos_ < total) {
    uint64_t group = pos_ / 4;
    size_t offset = static_cast<size_t>(pos_ % 4);
    size_t remaining = cap - written;
    // At a group boundary before the end at least one group is left, so this path always moves
    // pos_ forward.
    if (offset == 0 && remaining >= 4) {
      // Bulk path: as many whole groups as fit, the last (possibly short) group through EncodeGroup.
      uint64_t groupsLeft = (total - pos_) / 4;
      uint64_t fit = std::min<uint64_t>(remaining / 4, groupsLeft);
      uint64_t inStart = group * 3;
      // The limit matters when the last group is short: 4 input bytes make 2 groups, but inEnd
      // stays at 4 instead of 6, leaving one byte for EncodeGroup.
      uint64_t inEnd = std::min<uint64_t>(inStart + fit * 3, in_.size());
      uint64_t wholeBytes = (inEnd - inStart) / 3 * 3;
      EncodeWhole(p + inStart, wholeBytes, out + written);
      size_t produced = static_cast<size_t>(wholeBytes / 3 * 4);
      if (wholeBytes < inEnd - inStart) {
        EncodeGroup(p + inStart + wholeBytes, static_cast<size_t>(inEnd - inStart - wholeBytes),
                    out + written + produced);
        produced += 4;
      }
      written += produced;
      pos_ += produced;
      continue;
    }
    // A group split across calls: encode it whole and copy the wanted characters.
    char tmp[4];
    // With pos_ at 6, group is 1 and offset 2: the group starting at input byte 3 is encoded and
    // copied from its third character on.
    uint64_t inStart = group * 3;
    EncodeGroup(p + inStart, static_cast<size_t>(std::min<uint64_t>(3, in_.size() - inStart)), tmp);
    size_t take = std::min(remaining, 4 - offset);
    std::copy(tmp + offset, tmp + offset + take, out + written);
    written += take;
    pos_ += take;
  }
  return written;
}

}  // namespace base::base64
