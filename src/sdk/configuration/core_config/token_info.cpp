#include "sdk/configuration/core_config/token_info.h"

#include <vector>

#include "sdk/configuration/core_config/json_fields.h"

namespace sdk::configuration::core_config {
namespace {

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes the claims bytes of `token` into a record through `decoder`; false on any failure.
bool DecodeClaims(std::string_view token, const ObjectDecoder& decoder) {
  auto bytes = decodeAccessToken(token);
  if (!bytes || bytes->empty()) return false;
  auto json = ParseJSON(*bytes);
  if (!json) return false;
  return decoder.Decode(*json).has_value();
}

}  // namespace

base::Result<std::string> base64Decode(std::string_view text) {
  std::string padded(text);
  if (padded.size() % 4 == 2) padded += "==";
  if (padded.size() % 4 == 3) padded += "=";
  if (padded.size() % 4 != 0) return base::Fail("illegal base64 data at input byte " + std::to_string(padded.size() / 4 * 4));
  std::string out;
  for (size_t i = 0; i < padded.size(); i += 4) {
    int pad = 0;  // only the final group may end in one or two "="
    if (i + 4 == padded.size() && padded[i + 3] == '=') pad = padded[i + 2] == '=' ? 2 : 1;
    int v[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4 - pad; ++k) {
      v[k] = Sextet(padded[i + static_cast<size_t>(k)]);
      if (v[k] < 0) return base::Fail("illegal base64 data at input byte " + std::to_string(i + static_cast<size_t>(k)));
    }
    unsigned n = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                 (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

base::Result<std::string> decodeAccessToken(std::string_view token) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = token.find('.', start);
    parts.push_back(token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() < 3) return std::string();
  return base64Decode(parts[1]);
}

IAMTokenInfo NewIAMTokenInfo(std::string_view token) {
  IAMTokenInfo info;
  ObjectDecoder accounts("AccountsInfo");
  accounts.Text("bss", info.Accounts.AccountID).Text("xnf", info.Accounts.XNFAccountID);
  ObjectDecoder decoder("IAMTokenInfo");
  decoder.Text("iam_id", info.IAMID)
      .Text("email", info.UserEmail)
      .Custom("account", [&accounts](const Value& v, const std::string&) { return accounts.Decode(v); })
      .Text("sub", info.Subject)
      .Text("sub_type", info.SubjectType);
  if (!DecodeClaims(token, decoder)) return {};
  return info;
}

UAATokenInfo NewUAATokenInfo(std::string_view token) {
  UAATokenInfo info;
  ObjectDecoder decoder("UAATokenInfo");
  decoder.Text("user_name", info.Username).Text("email", info.Email).Text("user_id", info.UserGUID);
  if (!DecodeClaims(token, decoder)) return {};
  return info;
}

}  // namespace sdk::configuration::core_config
