#include "sdk/configuration/core_config/token_info.h"

#include <gtest/gtest.h>

namespace sdk::configuration::core_config {
namespace {

// Standard-alphabet base64 without padding, as tokens carry their parts.
std::string B64(std::string_view in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    unsigned n = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(abc[(n >> s) & 63]);
  }
  // One leftover byte gives two characters and two give three: "a" becomes "YQ" and "ab" becomes
  // "YWI".
  if (i < in.size()) {
    unsigned n = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) n |= static_cast<unsigned char>(in[i + 1]) << 8;
    out.push_back(abc[(n >> 18) & 63]);
    out.push_back(abc[(n >> 12) & 63]);
    if (i + 1 < in.size()) out.push_back(abc[(n >> 6) & 63]);
  }
  return out;
}

// The token type stays attached to the first part, which is not decoded, so it does not disturb
// the claims.
std::string Token(std::string_view claims) { return "Bearer eyJhbGciOiJub25lIn0." + B64(claims) + ".sig"; }

TEST(TokenInfoTest, IAMClaims) {
  struct Case {
    std::string name, token;
    std::string email, iamID, xnf, bss;
  };
  const std::string full =
      R"({"iam_id":"IBMid-1","email":"ana@example.org","account":{"bss":"b1","xnf":"x1"},"sub":"s"})";
  // One claim of the wrong type empties the whole result, so the e-mail is expected empty even
  // where it was valid itself.
  const Case cases[] = {
      {"full", Token(full), "ana@example.org", "IBMid-1", "x1", "b1"},
      {"empty token", "", "", "", "", ""},
      {"two parts", "a." + B64(full), "", "", "", ""},
      {"extra parts ignored", Token(full) + ".more", "ana@example.org", "IBMid-1", "x1", "b1"},
      {"email only", Token(R"({"email":"e@x"})"), "e@x", "", "", ""},
      {"member names ignore case", Token(R"({"EMAIL":"e@x","Iam_Id":"i"})"), "e@x", "i", "", ""},
      {"account as text empties everything", Token(R"({"email":"e@x","account":"acc"})"), "", "", "", ""},
      {"number as email", Token(R"({"email":5})"), "", "", "", ""},
      {"not json", Token("hello"), "", "", "", ""},
      {"no claims bytes", "a..c", "", "", "", ""},
      {"url-safe alphabet rejected", "a." + std::string("eyJlbWFpbCI6Ij8_In0") + ".c", "", "", "", ""},
  };
  for (const auto& c : cases) {
    IAMTokenInfo info = NewIAMTokenInfo(c.token);
    EXPECT_EQ(info.UserEmail, c.email) << c.name;
    EXPECT_EQ(info.IAMID, c.iamID) << c.name;
    EXPECT_EQ(info.Accounts.XNFAccountID, c.xnf) << c.name;
    EXPECT_EQ(info.Accounts.AccountID, c.bss) << c.name;
  }
}

TEST(TokenInfoTest, PaddingIsRestoredByLength) {
  // {"email":"?"} and friends, chosen so the payload length modulo 4 is 2, 3 and 0.
  for (std::string email : {"a@b", "ab@b", "abc@b"}) {
    // The JSON texts are 15, 16 and 17 bytes long and encode to 20, 22 and 23 characters, so the
    // remainders are 0, 2 and 3.
    std::string payload = B64(R"({"email":")" + email + R"("})");
    EXPECT_EQ(NewUAATokenInfo("h." + payload + ".s").Email, email) << payload.size() % 4;
  }
  // A length of 1 modulo 4 cannot be base64.
  EXPECT_FALSE(base64Decode("abcde").has_value());
  EXPECT_EQ(base64Decode("YQ").value(), "a");
  EXPECT_EQ(base64Decode("YWI").value(), "ab");
  EXPECT_FALSE(base64Decode("Y-I_").has_value());
  // Fewer than three parts: no bytes and no error.
  auto none = decodeAccessToken("only.two");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, "");
}

TEST(TokenInfoTest, UAAClaims) {
  // A member the record does not know is passed over whatever its type; only the known ones are
  // checked.
  UAATokenInfo info = NewUAATokenInfo(Token(R"({"user_name":"ana","email":"a@x","user_id":"u-1","other":[1]})"));
  EXPECT_EQ(info.Username, "ana");
  EXPECT_EQ(info.Email, "a@x");
  EXPECT_EQ(info.UserGUID, "u-1");
  EXPECT_EQ(NewUAATokenInfo(Token(R"({"user_name":true})")).Username, "");
}

}  // namespace
}  // namespace sdk::configuration::core_config

namespace sdk::configuration::core_config {
namespace {

// "exp" becomes Expiry; a token without one, or with one that is not a number, never expires and
// keeps its other claims. IsExpired compares with the caller's clock, the margin counted ahead.
TEST(TokenInfoTest, ExpiryAndIsExpiredByTheCallersClock) {
  using std::chrono::seconds;
  using std::chrono::system_clock;
  const system_clock::time_point at1000{seconds(1000)};
  const struct {
    std::string claims;
    int64_t expiry;
    std::string email;
  } cases[] = {
      {R"({"email":"a@x","exp":1000})", 1000, "a@x"},
      {R"({"email":"a@x","exp":1000.7})", 1000, "a@x"},
      {R"({"email":"a@x"})", 0, "a@x"},
      {R"({"email":"a@x","exp":"soon"})", 0, "a@x"},
  };
  for (const auto& c : cases) {
    IAMTokenInfo info = NewIAMTokenInfo(Token(c.claims));
    EXPECT_EQ(info.Expiry, c.expiry) << c.claims;
    EXPECT_EQ(info.UserEmail, c.email) << c.claims;
  }
  IAMTokenInfo info = NewIAMTokenInfo(Token(R"({"exp":1000})"));
  EXPECT_FALSE(info.IsExpired(at1000 - seconds(1)));
  EXPECT_TRUE(info.IsExpired(at1000));
  EXPECT_TRUE(info.IsExpired(at1000 + seconds(5)));
  EXPECT_FALSE(info.IsExpired(at1000 - seconds(61), seconds(60)));
  EXPECT_TRUE(info.IsExpired(at1000 - seconds(60), seconds(60)));
  EXPECT_FALSE(NewIAMTokenInfo(Token(R"({"email":"a@x"})")).IsExpired(system_clock::time_point::max() - seconds(1)));
}

}  // namespace
}  // namespace sdk::configuration::core_config
