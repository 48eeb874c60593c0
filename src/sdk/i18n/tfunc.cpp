#include "sdk/i18n/tfunc.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <set>
#include <utility>

#include "base/format.h"
#include "base/platform/file.h"
#include "base/platform/process_exit.h"
#include "sdk/i18n/asset.h"
#include "sdk/i18n/language.h"

namespace sdk::i18n {
namespace {

constexpr std::string_view kEnglishCatalogue = "i18n/resources/en_US.all.json";

// The catalogues this process has loaded. They stay loaded; loading happens only at start-up and
// plug-in entry, the lock merely keeps a stray concurrent call harmless.
struct LoadedCatalogues {
  std::mutex mu;
  Bundle bundle;
  std::set<std::string, std::less<>> names;
  // Locale keys of plug-in catalogues for locales no built-in catalogue serves ("nl-nl").
  std::set<std::string, std::less<>> pluginOnly;
};

LoadedCatalogues& Loaded() {
  static LoadedCatalogues loaded;
  return loaded;
}

[[noreturn]] void FatalInternalError(const std::string& message) {
  std::cout.flush();
  std::fflush(stdout);
  base::platform::OutputFile::StandardError().WriteAll(message + "\n");
  base::platform::ExitProcessNow(2);
}

// Loads the built-in catalogue `name` once (none for a plug-in's own locale, `name` empty) and
// returns the translation function for `tag`.
TranslateFunc FunctionFor(std::string_view name, std::string_view tag) {
  LoadedCatalogues& loaded = Loaded();
  std::lock_guard<std::mutex> lock(loaded.mu);
  if (!name.empty() && !loaded.names.contains(name)) {
    LoadAsset(loaded.bundle, name, [](std::string_view n) { return Asset(n); });
    loaded.names.emplace(name);
  }
  auto f = loaded.bundle.Tfunc(tag);
  if (!f) FatalInternalError(base::Format("Could not load translations '%s': %s", name, f.error().text));
  return *f;
}

// What an id without an entry of its own becomes: the English catalogue's text, else the id (an
// English text itself), with its placeholders filled. Without arguments there is nothing to fill
// and the text is returned as it is.
TranslateFunc WithEnglishFallback(TranslateFunc own, TranslateFunc english) {
  return [own = std::move(own), english = std::move(english)](const std::string& id, const Args& args) {
    std::string text = own(id, args);
    if (text != id) return text;
    if (english) text = english(id, args);
    return text == id && !args.empty() ? FillTemplate(id, args) : text;
  };
}

// Maps Chinese regions to the script their catalogue is keyed by. Without it "zh-hk" would fall
// back to "zh", which matches "zh-hans" first in sorted order.
std::string Alias(std::string tag) {
  if (tag == "zh-cn" || tag == "zh-sg") return "zh-hans";
  if (tag == "zh-hk" || tag == "zh-tw") return "zh-hant";
  return tag;
}

}  // namespace

std::string LocaleKey(std::string_view catalogueName) {
  size_t slash = catalogueName.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? catalogueName : catalogueName.substr(slash + 1);
  // Any other ending stays in the key: "memo/de_DE.json" gives "de-de.json", which equals no
  // built-in key.
  if (base.ends_with(".all.json")) base.remove_suffix(std::string_view(".all.json").size());
  return NormalizeTag(base);
}

void LoadAsset(Bundle& bundle, std::string_view name, const AssetReader& read) {
  auto bytes = read(name);
  if (!bytes) FatalInternalError(base::Format("Could not load asset '%s': %s", name, bytes.error().text));
  auto added = bundle.AddTranslationFile(name, *bytes);
  if (!added) FatalInternalError(base::Format("Could not load translations '%s': %s", name, added.error().text));
}

base::Result<> AddCatalogue(std::string_view name, std::string_view bytes) {
  const std::string key = LocaleKey(name);
  std::string known;
  bool served = false;
  std::vector<std::string> names = AssetNames();
  std::sort(names.begin(), names.end());
  for (const std::string& builtIn : names) {
    served = served || LocaleKey(builtIn) == key;
    size_t slash = builtIn.find_last_of('/');
    known += (known.empty() ? "" : ", ") + builtIn.substr(slash + 1, builtIn.size() - slash - 1 - 9);
  }
  if (!name.ends_with(".all.json") || (!served && !IsKnownLanguage(key))) {
    return base::Fail(base::Format(
        "catalogue %q: the name must end in <locale>.all.json with a known language (built in: %s)", name, known));
  }
  LoadedCatalogues& loaded = Loaded();
  std::lock_guard<std::mutex> lock(loaded.mu);
  auto added = loaded.bundle.AddTranslationFile(name, bytes);
  if (added && !served) loaded.pluginOnly.insert(key);
  return added;
}

TranslateFunc Tfunc(const std::vector<std::string>& sources) {
  TranslateFunc english = WithEnglishFallback(FunctionFor(kEnglishCatalogue, LocaleKey(kEnglishCatalogue)), nullptr);

  // Sorted by key so that a tag beginning several keys (a bare "zh") always picks the same one.
  // A plug-in's own locale has no built-in catalogue to load (an empty name).
  std::vector<std::pair<std::string, std::string>> keys;
  for (std::string& name : AssetNames()) keys.emplace_back(LocaleKey(name), std::move(name));
  {
    LoadedCatalogues& loaded = Loaded();
    std::lock_guard<std::mutex> lock(loaded.mu);
    for (const std::string& key : loaded.pluginOnly) keys.emplace_back(key, "");
  }
  std::sort(keys.begin(), keys.end());

  for (const std::string& source : sources) {
    if (source.empty()) continue;
    if (source == "en_US") return english;
    for (const std::string& parsed : ParseLanguageTags(source)) {
      std::vector<std::string> candidates = MatchingTags(Alias(parsed));
      std::sort(candidates.begin(), candidates.end());
      for (auto tag = candidates.rbegin(); tag != candidates.rend(); ++tag) {
        for (const auto& [key, name] : keys) {
          if (key.starts_with(*tag)) return WithEnglishFallback(FunctionFor(name, key), english);
        }
      }
    }
  }
  return english;
}

}  // namespace sdk::i18n
