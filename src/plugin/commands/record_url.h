// Request URLs of the record store and the gate service.
//
// Paths are assembled decoded and written out through base::url::URL::String(), which encodes the
// whole path once more. Application names and build numbers are escaped as path segments first, so
// they arrive encoded twice ("My App" as My%2520App); the toolchain and the policy name are inserted
// without that first escaping (a blank in a policy arrives as %20), but through PlainSegment, so
// that no value can add, remove or climb path segments.
#pragma once

#include <string>
#include <string_view>

#include "base/url.h"

namespace ovra::commands {

// `value` with "/" as "%2F", and a whole "." or ".." as "%2E" or "%2E%2E"; anything else as is.
// Ordinary identifiers come back unchanged.
std::string PlainSegment(std::string_view value);

// `value` escaped as a path segment through base::url::SegmentEscape (a whole "." or ".." becomes
// "%2E" or "%2E%2E"). Used for the application name and the build number.
std::string RecordSegment(std::string_view value);

// "/toolchainids/<toolchain>/buildartifacts/<app>/builds", decoded form: the toolchain through
// PlainSegment, the application through RecordSegment.
std::string ArtifactPath(std::string_view toolchain, std::string_view app);

// `base` with `suffix` (decoded form) appended to its path, written out; scheme, host, query and
// fragment stay as they are.
std::string AppendPath(base::url::URL base, std::string_view suffix);

}  // namespace ovra::commands
