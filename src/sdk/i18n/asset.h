// The built-in catalogue store: the ten message catalogues compiled into the program,
// gzip-compressed, named "i18n/resources/<locale>.all.json".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/gzip.h"
#include "base/result.h"

namespace sdk::i18n {

// The decompressed bytes of the catalogue `name`; backslashes in `name` count as "/".
// Errors: "Asset <name> not found"; "Asset <name> can't read by error: <reason>" when the
// stored bytes do not decompress (the reason as Gunzip gives it).
base::Result<std::string> Asset(std::string_view name);

// The names of all built-in catalogues, in no defined order.
std::vector<std::string> AssetNames();

using base::Gunzip;

}  // namespace sdk::i18n
