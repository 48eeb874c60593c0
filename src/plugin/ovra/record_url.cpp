/*
 * Escapes single segments first, then lets ServiceURL append them to the base URL's decoded path,
 * which is escaped again on output: an application "a/b" becomes "a%2Fb", then "a%252Fb".
 */
#include "plugin/ovra/record_url.h"

#include "base/url.h"

namespace ovra {

std::string BuildArtifactPath(std::string_view toolchainID, std::string_view appName) {
  std::string path = "/v3/toolchainids/";
  path += toolchainID;
  path += "/buildartifacts/";
  path += base::url::PathEscape(appName);
  return path;
}

base::Result<std::string> ServiceURL(std::string_view baseURL, std::string_view path) {
  auto u = base::url::Parse(baseURL);
  if (!u) return std::unexpected(u.error());
  // Plain concatenation: `path` brings its own leading slash, so a base path "/api" gives
  // "/api/v3/...".
  u->Path += path;
  u->RawPath.clear();  // the raw form described the old path only
  return u->String();
}

base::Result<std::string> TestRecordURL(std::string_view dlmsURL, std::string_view toolchainID, std::string_view appName,
                                        std::string_view buildNumber) {
  return ServiceURL(dlmsURL, BuildArtifactPath(toolchainID, appName) + "/builds/" +
                                 base::url::PathEscape(buildNumber) + "/results");
}

}  // namespace ovra
