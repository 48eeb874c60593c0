/*
 * Serves the message catalogues built into the program, finding one by its name and unpacking it
 * afresh on each call.
 */
#include "sdk/i18n/asset.h"

#include <algorithm>

#include "base/format.h"
#include "base/gzip.h"
#include "sdk/i18n/embedded.h"

namespace sdk::i18n {

base::Result<std::string> Asset(std::string_view name) {
  std::string canonical(name);
  std::replace(canonical.begin(), canonical.end(), '\\', '/');
  for (const EmbeddedFile& file : EmbeddedCatalogues()) {
    if (file.name != canonical) continue;
    // Gunzip gets the name with forward slashes, while the errors built here quote it as the
    // caller wrote it.
    auto data = base::Gunzip(canonical, file.bytes);
    if (!data) return base::Fail(base::Format("Asset %s can't read by error: %s", name, data.error().text));
    return data;
  }
  return base::Fail(base::Format("Asset %s not found", name));
}

std::vector<std::string> AssetNames() {
  std::vector<std::string> names;
  for (const EmbeddedFile& file : EmbeddedCatalogues()) names.emplace_back(file.name);
  return names;
}

}  // namespace sdk::i18n
