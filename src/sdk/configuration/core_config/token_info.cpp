#include "sdk/configuration/core_config/token_info.h"

#include <vector>

#include "base/base64.h"
#include "base/strings.h"
#include "sdk/configuration/core_config/json_fields.h"

namespace sdk::configuration::core_config {
namespace {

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
  // The padding a token part leaves out is put back; line breaks, which the general decoder
  // skips, have no place in a token.
  if (size_t at = text.find_first_of("\r\n"); at != std::string_view::npos) {
    return base::Fail("illegal base64 data at input byte " + std::to_string(at));
  }
  std::string padded(text);
  if (padded.size() % 4 == 2) padded += "==";
  if (padded.size() % 4 == 3) padded += "=";
  return base::base64::Decode(padded);
}

base::Result<std::string> decodeAccessToken(std::string_view token) {
  std::vector<std::string_view> parts = base::Split(token, '.');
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
      .Text("sub_type", info.SubjectType)
      .Custom("exp", [&info](const Value& v, const std::string&) -> base::Result<> {
        // Lenient: a token whose expiry cannot be read keeps its other claims, as before "exp"
        // was read at all.
        if (v.is_number_integer() || v.is_number_unsigned()) info.Expiry = v.get<int64_t>();
        if (v.is_number_float()) info.Expiry = static_cast<int64_t>(v.get<double>());
        return {};
      });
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
