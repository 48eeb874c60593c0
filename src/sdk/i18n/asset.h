// The built-in catalogue store: the ten message catalogues compiled into the program,
// gzip-compressed, named "i18n/resources/<locale>.all.json".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace sdk::i18n {

// The decompressed bytes of the catalogue `name`; backslashes in `name` count as "/".
// Errors: "Asset <name> not found"; "Asset <name> can't read by error: <reason>" when the
// stored bytes do not decompress (the reason as Gunzip gives it).
base::Result<std::string> Asset(std::string_view name);

// The names of all built-in catalogues, in no defined order.
std::vector<std::string> AssetNames();

// Decompresses one gzip stream. Error: "Read \"<name>\": <reason>" with `name` quoted, e.g.
// "unexpected EOF" for a cut stream or "gzip: invalid checksum".
base::Result<std::string> Gunzip(std::string_view name, std::span<const unsigned char> bytes);

}  // namespace sdk::i18n
