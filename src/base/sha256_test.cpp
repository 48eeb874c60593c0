#include "base/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace base {
namespace {

// The standard's own examples, and lengths around the block and padding boundaries (55 bytes is
// the longest that pads within one block, 64 fills one exactly); those were checked with
// coreutils sha256sum.
struct Case {
  std::string input;
  const char* hex;
};

const std::vector<Case>& KnownDigests() {
  static const std::vector<Case> kCases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
      {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
      {std::string(63, 'x'), "75220b47218278e656f2013bb8f0c455a25eaf01e86c64924e9d48d89776d6f2"},
      {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
      {std::string(65, 'x'), "9537c5fdf120482f7d58d25e9ed583f52c02b4e304ea814db1633ad565aed7e9"},
      {std::string(119, 'x'), "000b48d4edf0fa7bee3c6236ecd2785baa5db4eeb8bb54341b029e0d9fa5fb0c"},
      {std::string(120, 'x'), "13f05a0b594787f5ecd315edc96141bd3243203d1b7d4f0836f37308b276ba98"},
  };
  return kCases;
}

TEST(Sha256, MatchesKnownDigests) {
  for (const Case& c : KnownDigests()) {
    EXPECT_EQ(Sha256Hex(c.input), c.hex) << c.input.size() << " bytes";
    EXPECT_EQ(HexDigest(Sha256Portable(c.input)), c.hex) << c.input.size() << " bytes, our own";
  }
}

// Bytes fed in pieces give the digest of the whole, whatever the cut: pieces of one byte, of sizes
// that cross the 64-byte blocks at every offset, and an empty piece between them.
TEST(Sha256, StreamsGiveTheDigestOfTheWhole) {
  for (const Case& c : KnownDigests()) {
    for (size_t piece : {size_t{1}, size_t{7}, size_t{63}, size_t{64}, size_t{65}, size_t{1000}, c.input.size()}) {
      if (piece == 1 && c.input.size() > 1000) continue;  // a million calls say nothing more
      Sha256Stream fast;
      Sha256PortableStream portable;
      for (size_t at = 0; at < c.input.size(); at += std::max<size_t>(piece, 1)) {
        const std::string_view part = std::string_view(c.input).substr(at, piece);
        fast.Update(part);
        fast.Update("");
        portable.Update(part);
        portable.Update("");
      }
      EXPECT_EQ(HexDigest(fast.Finish()), c.hex) << c.input.size() << " bytes in pieces of " << piece;
      EXPECT_EQ(HexDigest(portable.Finish()), c.hex)
          << c.input.size() << " bytes in pieces of " << piece << ", our own";
    }
  }
}

}  // namespace
}  // namespace base
