// Request URLs of the record store and the gate service, built alike for every record: the
// service's base URL keeps its scheme, host, path prefix and query; the application name and build
// number enter the path percent-encoded as segments; the whole path is percent-encoded once more
// when the URL is written out, so a "%" of the segment encoding travels as "%25".
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace ovra {

// "/v3/toolchainids/" + toolchainID (as is) + "/buildartifacts/" + the segment-escaped app name.
std::string BuildArtifactPath(std::string_view toolchainID, std::string_view appName);

// `baseURL` with `path` appended to its (decoded) path, written out with the path escaped as a
// whole. Fails when `baseURL` does not parse.
base::Result<std::string> ServiceURL(std::string_view baseURL, std::string_view path);

// The test record URL: DlmsURL + BuildArtifactPath + "/builds/" + the segment-escaped build
// number + "/results".
base::Result<std::string> TestRecordURL(std::string_view dlmsURL, std::string_view toolchainID, std::string_view appName,
                                        std::string_view buildNumber);

}  // namespace ovra
