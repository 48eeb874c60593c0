// Data compiled into the program at build time (see cmake/i18n.cmake).
#pragma once

#include <span>
#include <string_view>

#include "base/embedded.h"

namespace sdk::i18n {

using base::EmbeddedFile;

// The ten message catalogues, gzip-compressed, named "i18n/resources/<locale>.all.json".
std::span<const EmbeddedFile> EmbeddedCatalogues();

// One file, "data/cldr-plural-languages.txt": the language tags that have plural rules, one a
// line, "#" lines being comments. Stored uncompressed.
std::span<const EmbeddedFile> EmbeddedLanguageTable();

}  // namespace sdk::i18n
