/*
 * Checks encoding and decoding against fixed pairs, the byte position named in decoding errors,
 * and the push and pull forms against Encode. The piecewise test takes Encode's result as its
 * reference, so it relies on the fixed pairs to show that this result is right.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <random>

namespace base::base64 {
namespace {

struct Vector {
  std::string plain, encoded;
};
// RFC 4648 section 10, plus bytes that use "+" and "/".
const Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"\xfb\xff\xbf", "+/+/"},
    {std::string("\0\0", 2), "AAA="},
};

// The seed fixes the sequence, so a failing run can be repeated with the same bytes.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

TEST(Base64, KnownVectorsBothWays) {
  for (const auto& v : kVectors) {
    EXPECT_EQ(Encode(v.plain), v.encoded);
    EXPECT_EQ(EncodedLength(v.plain.size()), v.encoded.size());
    auto d = Decode(v.encoded);
    ASSERT_TRUE(d) << v.encoded;
    EXPECT_EQ(*d, v.plain);
  }
  EXPECT_EQ(*Decode("Zm9v\r\nYmFy\n"), "foobar");
}

TEST(Base64, DecodeRejectsMalformedInput) {
  // Missing padding is reported at the input's length, other errors at the offending character: in
  // "Zm=v" the "=" is allowed in third place, so the "v" at 3 is refused.
  struct Case {
    const char* in;
    const char* error;
  } cases[] = {
      {"Zm9", "illegal base64 data at input byte 3"},      {"Zg", "illegal base64 data at input byte 2"},
      {"Z===", "illegal base64 data at input byte 1"},     {"Zm9v!A==", "illegal base64 data at input byte 4"},
      {"Zg==Zg==", "illegal base64 data at input byte 4"}, {"Zm=v", "illegal base64 data at input byte 3"},
      {"Zm9-", "illegal base64 data at input byte 3"},
  };
  for (const auto& c : cases) {
    auto r = Decode(c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().text, c.error) << c.in;
  }
}

TEST(Base64, PiecewiseFormsMatchTheWholeEncoding) {
  // 10007 is 2 more than a multiple of 3, so the encoding ends in a padded group.
  std::string data = RandomBytes(10007, 1);
  std::string whole = Encode(data);
  for (size_t piece : {1, 2, 3, 4, 5, 7, 64, 1000, 20000}) {
    Encoder enc;
    std::string out;
    // The extra 2 allows for bytes held back from the previous piece.
    std::vector<char> buf(EncodedLength(piece + 2));
    for (size_t i = 0; i < data.size(); i += piece) {
      size_t n = enc.Update(std::string_view(data).substr(i, piece), buf.data());
      out.append(buf.data(), n);
    }
    char tail[4];
    out.append(tail, enc.Finish(tail));
    EXPECT_EQ(out, whole) << "push pieces of " << piece;

    EncodingReader reader(data);
    EXPECT_EQ(reader.Size(), whole.size());
    // The second pass shows that Rewind gives the full text again.
    for (int pass = 0; pass < 2; ++pass) {
      std::string pulled;
      std::vector<char> cap(piece);
      while (size_t n = reader.Read(cap.data(), cap.size())) pulled.append(cap.data(), n);
      EXPECT_EQ(pulled, whole) << "pull pieces of " << piece << " pass " << pass;
      reader.Rewind();
    }
  }
}

}  // namespace
}  // namespace base::base64
