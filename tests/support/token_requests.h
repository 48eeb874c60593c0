// The token requests a running stand-in received (its GET /_standin/token-requests), oldest
// first: objects with "kind" ("iam-token", "uaa-token", "uaa-disconnect"), "path", "headers"
// (lower-case names), the raw "body" and the parsed "form" (name to list of values).
#pragma once

#include "base/http/client.h"
#include "base/json.h"
#include "support/standin.h"

namespace support {

inline base::json::Value TokenRequests(const StandIn& standin) {
  auto res = base::http::NewClient()->Do({"GET", standin.BaseURL() + "/_standin/token-requests", {}, {}});
  if (!res || res->status != 200) return base::json::Value::array();
  return base::json::Parse(res->body);
}

// The last token request received, or null when there is none.
inline base::json::Value LastTokenRequest(const StandIn& standin) {
  base::json::Value all = TokenRequests(standin);
  return all.empty() ? base::json::Value() : all.back();
}

}  // namespace support
