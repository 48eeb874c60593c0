/*
 * Picks a built-in catalogue for a list of locale texts and returns its translation function.
 * Tfunc parses each source, matches the tags against the locale keys of the built-in names, and
 * lets FunctionFor load the chosen catalogue on first use. AddCatalogue merges further entries
 * into the same process-wide bundle, under the same lock. Because Bundle hands out functions bound
 * to the map of that moment, additions reach only functions made later.
 */
#include "sdk/i18n/tfunc.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <set>
#include <utility>

#include "base/format.h"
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
  // Built-in catalogues already merged. AddCatalogue does not record its names here, so adding a
  // plug-in's catalogue does not keep the built-in one of that locale from being loaded later.
  std::set<std::string, std::less<>> names;
};

LoadedCatalogues& Loaded() {
  static LoadedCatalogues loaded;
  return loaded;
}

[[noreturn]] void FatalInternalError(const std::string& message) {
  // Both the stream and the C buffer are flushed before the message is written, so earlier output
  // is not left behind it.
  std::cout.flush();
  std::fflush(stdout);
  std::fputs(message.c_str(), stderr);
  std::fputc('\n', stderr);
  base::ExitProcessNow(2);
}

// Loads the built-in catalogue `name` once and returns the translation function for `tag`.
TranslateFunc FunctionFor(std::string_view name, std::string_view tag) {
  LoadedCatalogues& loaded = Loaded();
  std::lock_guard<std::mutex> lock(loaded.mu);
  if (!loaded.names.contains(name)) {
    LoadAsset(loaded.bundle, name, [](std::string_view n) { return Asset(n); });
    // Reached only after a successful load, since LoadAsset ends the process on failure. Loading a
    // name once also keeps the built-in texts from overwriting entries added in between.
    loaded.names.emplace(name);
  }
  // `tag` has to be the LocaleKey of `name`, because the bundle looks it up exactly.
  auto f = loaded.bundle.Tfunc(tag);
  if (!f) FatalInternalError(base::Format("Could not load translations '%s': %s", name, f.error().text));
  return *f;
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
    // 9 is the length of ".all.json", so "i18n/resources/de_DE.all.json" contributes "de_DE" to
    // the list in the error text.
    known += (known.empty() ? "" : ", ") + builtIn.substr(slash + 1, builtIn.size() - slash - 1 - 9);
  }
  // The suffix is tested separately because LocaleKey accepts names without it: "memo/de_DE" has
  // the served key "de-de" but is still refused.
  if (!name.ends_with(".all.json") || !served) {
    return base::Fail(
        base::Format("catalogue %q: the name must end in <locale>.all.json with one of the locales %s", name, known));
  }
  LoadedCatalogues& loaded = Loaded();
  std::lock_guard<std::mutex> lock(loaded.mu);
  return loaded.bundle.AddTranslationFile(name, bytes);
}

TranslateFunc Tfunc(const std::vector<std::string>& sources) {
  TranslateFunc english = FunctionFor(kEnglishCatalogue, LocaleKey(kEnglishCatalogue));

  // Sorted by key so that a tag beginning several keys (a bare "zh") always picks the same one.
  std::vector<std::pair<std::string, std::string>> keys;
  for (std::string& name : AssetNames()) keys.emplace_back(LocaleKey(name), std::move(name));
  std::sort(keys.begin(), keys.end());

  for (const std::string& source : sources) {
    if (source.empty()) continue;
    if (source == "en_US") return english;
    for (const std::string& parsed : ParseLanguageTags(source)) {
      std::vector<std::string> candidates = MatchingTags(Alias(parsed));
      // A prefix sorts before the longer tags that begin with it, so walking backwards tries
      // "zh-hant-tw", then "zh-hant", then "zh".
      std::sort(candidates.begin(), candidates.end());
      for (auto tag = candidates.rbegin(); tag != candidates.rend(); ++tag) {
        for (const auto& [key, name] : keys) {
          // "pt-pt" begins no key, so the next candidate "pt" is tried and selects "pt-br".
          if (key.starts_with(*tag)) return FunctionFor(name, key);
        }
      }
    }
  }
  return english;
}

}  // namespace sdk::i18n
