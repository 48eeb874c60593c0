// Claims read from stored access tokens for display and lookup. Nothing here verifies a
// signature or issuer; a token that cannot be decoded yields empty claims.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace sdk::configuration::core_config {

struct AccountsInfo {
  std::string AccountID;     // "bss"
  std::string XNFAccountID;  // "xnf"
};

struct IAMTokenInfo {
  std::string IAMID;        // "iam_id"
  std::string UserEmail;    // "email"
  AccountsInfo Accounts;    // "account"
  std::string Subject;      // "sub"
  std::string SubjectType;  // "sub_type"
  // "exp": when the token expires, in seconds since 1970-01-01 UTC; 0 when the token has no such
  // claim or it is not a number (which leaves the other claims as they are).
  int64_t Expiry = 0;

  // Whether the token has expired at `now`, or will within `margin`: false for a token without
  // an expiry. A caller passes its own clock's time, so a test decides what "now" is.
  bool IsExpired(std::chrono::system_clock::time_point now,
                 std::chrono::seconds margin = std::chrono::seconds(0)) const {
    return Expiry != 0 && std::chrono::floor<std::chrono::seconds>(now + margin).time_since_epoch().count() >= Expiry;
  }
};

struct UAATokenInfo {
  std::string Username;  // "user_name"
  std::string Email;     // "email"
  std::string UserGUID;  // "user_id"
};

// The claims of `token` (with or without the token type in front); entirely empty when they cannot
// be obtained or any claim has the wrong JSON type.
IAMTokenInfo NewIAMTokenInfo(std::string_view token);
UAATokenInfo NewUAATokenInfo(std::string_view token);

// The decoded bytes of the middle of three or more dot-separated parts; no bytes and no error
// when there are fewer than three parts.
base::Result<std::string> decodeAccessToken(std::string_view token);

// Standard-alphabet base64 ("+", "/"), with the padding that tokens omit restored first.
base::Result<std::string> base64Decode(std::string_view text);

}  // namespace sdk::configuration::core_config
