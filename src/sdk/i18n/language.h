// Language tags as the locale matching understands them: lower case, segments joined by "-"
// ("de_DE" and "DE-de" are both "de-de"). A tag names a known language when the tag itself, or a
// prefix of it made of whole segments, is one of the languages that have plural rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sdk::i18n {

// Lower-cases `text` and turns every "_" into "-".
std::string NormalizeTag(std::string_view text);

// Whether the normalised `tag` or one of its whole-segment prefixes is a known language
// ("pt-pt-x" is known through "pt-pt" and through "pt"; "utf-8" is not known).
bool IsKnownLanguage(std::string_view tag);

// The tags named by a locale text: it is split at ",", ";" and "."; each part, trimmed of
// Unicode white space (base::IsUnicodeSpace: ASCII blanks, U+00A0, U+3000, ...), that names a known language gives its normalised tag. Duplicates are dropped and the
// order is kept. "en_US.UTF-8" gives {"en-us"}; "de_DE,fr_FR" gives {"de-de", "fr-fr"}.
std::vector<std::string> ParseLanguageTags(std::string_view text);

// Every prefix of `tag` made of whole "-" segments, shortest first:
// "zh-hans-cn" gives {"zh", "zh-hans", "zh-hans-cn"}.
std::vector<std::string> MatchingTags(std::string_view tag);

}  // namespace sdk::i18n
