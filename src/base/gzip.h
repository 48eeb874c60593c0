// Decompression of the gzip streams the build embeds (message catalogues, character tables).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

// Decompresses one gzip stream. Error: "Read \"<name>\": <reason>" with `name` quoted, e.g.
// "unexpected EOF" for a cut stream or "gzip: invalid checksum".
Result<std::string> Gunzip(std::string_view name, std::span<const unsigned char> bytes);

}  // namespace base
