// Choosing the translation function for the user's locale. Start-up installs the English one
// (`SetT(Tfunc({"en_US"}))`); the plug-in entry then installs `Tfunc({host locale})`.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sdk/i18n/bundle.h"
#include "sdk/i18n/t.h"

namespace sdk::i18n {

// The translation function for the first of `sources` (locale texts such as "de_DE",
// "zh-HK", "fr_FR.UTF-8" or "de_DE,fr_FR") that one of the built-in catalogues serves, loading
// that catalogue into the process-wide bundle; English when none does. Exactly "en_US" gives
// English without parsing; empty sources are skipped. Within a source the tags are tried in
// order, each from its longest whole-segment prefix to its shortest, a prefix choosing the
// catalogue whose locale key begins with it; "zh-cn"/"zh-sg" count as "zh-hans" and
// "zh-hk"/"zh-tw" as "zh-hant".
// A built-in catalogue that cannot be loaded is a broken build: the process ends (LoadAsset).
TranslateFunc Tfunc(const std::vector<std::string>& sources);

// The locale key of a catalogue name: its last path element without a trailing ".all.json",
// "_" turned into "-", lower-cased ("i18n/resources/zh_Hans.all.json" gives "zh-hans").
std::string LocaleKey(std::string_view catalogueName);

using AssetReader = std::function<base::Result<std::string>(std::string_view name)>;

// Reads catalogue `name` through `read` and loads it into `bundle`. Either failure ends the
// process with status 2 after writing, on standard error, "Could not load asset '<name>':
// <error>" (reading) or "Could not load translations '<name>': <error>" (loading).
void LoadAsset(Bundle& bundle, std::string_view name, const AssetReader& read);

}  // namespace sdk::i18n
