/*
 * Keeps one map of translations per language and hands out lookup closures over those maps.
 * AddTranslationFile takes the language from the file name, checks the whole JSON document while
 * filling a private copy of the map, and only then stores the copy in catalogues_. Tfunc captures
 * the shared pointer stored at that moment, so a stored map is replaced and not edited. Bundle
 * does no locking itself.
 */
#include "sdk/i18n/bundle.h"

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "sdk/i18n/language.h"

namespace sdk::i18n {
namespace {

// Unlike ParseLanguageTags, this neither trims parts nor drops duplicates: a second known part is
// an error even when it repeats the first.
base::Result<std::string> LanguageOfFile(std::string_view name) {
  size_t slash = name.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::string found;
  size_t start = 0;
  // With "<=" a trailing separator yields one last empty part, which the tag.empty() test skips;
  // start then passes the end and the loop stops.
  while (start <= base.size()) {
    size_t end = base.find_first_of(".,;", start);
    if (end == std::string_view::npos) end = base.size();
    std::string tag = NormalizeTag(base.substr(start, end - start));
    if (!tag.empty() && IsKnownLanguage(tag)) {
      if (!found.empty()) {
        return base::Fail(base::Format("file name %q names more than one language (%s and %s)", name, found, tag));
      }
      found = std::move(tag);
    }
    start = end + 1;
  }
  if (found.empty()) return base::Fail(base::Format("file name %q names no known language", name));
  return found;
}

}  // namespace

base::Result<> Bundle::AddTranslationFile(std::string_view name, std::string_view bytes) {
  auto language = LanguageOfFile(name);
  if (!language) return std::unexpected(language.error());
  if (!name.ends_with(".json")) return base::Fail(base::Format("unsupported catalogue format of %q", name));

  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(bytes);
  } catch (const nlohmann::json::exception& e) {
    return base::Fail(base::Format("%s is not valid JSON: %s", name, e.what()));
  }
  if (!doc.is_array()) return base::Fail(base::Format("%s: the catalogue is not a JSON array", name));

  // Working on a copy means that a bad entry halfway through leaves the stored map as it was.
  auto merged = std::make_shared<Catalogue>();
  if (auto it = catalogues_.find(*language); it != catalogues_.end()) *merged = *it->second;
  for (size_t i = 0; i < doc.size(); ++i) {
    const nlohmann::json& entry = doc[i];
    auto id = entry.is_object() ? entry.find("id") : entry.end();
    auto translation = entry.is_object() ? entry.find("translation") : entry.end();
    // The order of these tests matters: the iterators are dereferenced only after they are known
    // not to be the end.
    if (!entry.is_object() || id == entry.end() || !id->is_string() || translation == entry.end() ||
        !translation->is_string()) {
      return base::Fail(
          base::Format("%s: entry %d is not an object with the texts \"id\" and \"translation\"", name, i + 1));
    }
    (*merged)[id->get<std::string>()] = translation->get<std::string>();
  }
  catalogues_[*language] = std::move(merged);
  return {};
}

base::Result<TranslateFunc> Bundle::Tfunc(std::string_view tag) const {
  // The lookup is exact, with no normalising and no prefix matching: "de" does not find a
  // catalogue stored under "de-de".
  auto it = catalogues_.find(tag);
  if (it == catalogues_.end()) return base::Fail(base::Format("no catalogue for language %q is loaded", tag));
  std::shared_ptr<const Catalogue> catalogue = it->second;
  return TranslateFunc([catalogue](const std::string& id, const Args& args) -> std::string {
    auto entry = catalogue->find(id);
    if (entry == catalogue->end()) return id;
    std::string text = FillTemplate(entry->second, args);
    return text.empty() ? id : text;
  });
}

}  // namespace sdk::i18n
