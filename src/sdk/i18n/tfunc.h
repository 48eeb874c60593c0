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
// "zh-HK", "fr_FR.UTF-8" or "de_DE,fr_FR") that one of the built-in catalogues, or a plug-in's
// catalogue of a locale the SDK lacks (AddCatalogue), serves, loading that catalogue into the
// process-wide bundle; English when none does. Exactly "en_US" gives English without parsing;
// empty sources are skipped. Within a source the tags are tried in order, each from its longest
// whole-segment prefix to its shortest, a prefix choosing the catalogue whose locale key begins
// with it; "zh-cn"/"zh-sg" count as "zh-hans" and "zh-hk"/"zh-tw" as "zh-hant".
// An id the chosen catalogue lacks (or translates as empty) is the English catalogue's text, else
// the id itself, with its {{.Name}} placeholders filled from the arguments; without arguments the
// text is returned as it is.
// A built-in catalogue that cannot be loaded is a broken build: the process ends (LoadAsset).
TranslateFunc Tfunc(const std::vector<std::string>& sources);

// Adds a catalogue of the plug-in's own. `name` ends in "<locale>.all.json", e.g.
// "memo/de_DE.all.json"; `bytes` is UTF-8 JSON in the built-in format, an array of
// {"id": English text, "translation": text}. For a locale the SDK has a catalogue of (de_DE,
// en_US, es_ES, fr_FR, it_IT, ja_JP, ko_KR, pt_BR, zh_Hans, zh_Hant) its entries join the SDK's
// catalogue; any other known language (nl_NL, sv_SE, ...) becomes a locale of its own, where the
// SDK's texts come in English. Every function Tfunc makes afterwards, for a locale that chooses the
// catalogue, translates the plug-in's ids. Functions made before are not changed: add catalogues
// before sdk::plugin::Main installs T. Use ids of your own; for an id the SDK's catalogue also
// holds, the catalogue loaded last decides. Errors: a name without ".all.json" or without a known
// language, bytes that are not such an array; nothing is added then. Thread-safe.
base::Result<> AddCatalogue(std::string_view name, std::string_view bytes);

// Hands every catalogue that nimbra_plugin_add_catalogues(TARGET DIR) of the SDK's CMake package
// compiled into the program to AddCatalogue, in the order of their file names; the first error
// stops it. Defined by the source that function generates, not by the SDK's library: a program
// built without it does not call it (or writes its own, calling AddCatalogue).
base::Result<> AddCompiledCatalogues();

// The locale key of a catalogue name: its last path element without a trailing ".all.json",
// "_" turned into "-", lower-cased ("i18n/resources/zh_Hans.all.json" gives "zh-hans").
std::string LocaleKey(std::string_view catalogueName);

using AssetReader = std::function<base::Result<std::string>(std::string_view name)>;

// Reads catalogue `name` through `read` and loads it into `bundle`. Either failure ends the
// process with status 2 after writing, on standard error, "Could not load asset '<name>':
// <error>" (reading) or "Could not load translations '<name>': <error>" (loading).
void LoadAsset(Bundle& bundle, std::string_view name, const AssetReader& read);

}  // namespace sdk::i18n
