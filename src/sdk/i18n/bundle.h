// The loaded message catalogues, keyed by language tag, and the translation functions made from
// them. A catalogue is UTF-8 JSON: an array of {"id": English text, "translation": text}.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sdk/i18n/t.h"

namespace sdk::i18n {

class Bundle {
 public:
  // Loads catalogue `bytes` under the file name `name`. The last path element of `name`, split
  // at ".", "," and ";", must have exactly one part that names a known language (its tag is the
  // catalogue's language) and must end in ".json". Entries of a second catalogue of the same
  // language are added to the first, a repeated id taking the newer translation.
  // Errors: no or several languages in the name, another format, malformed content. On error
  // nothing is loaded.
  base::Result<> AddTranslationFile(std::string_view name, std::string_view bytes);

  // A function translating into the language `tag` (normalised). It returns the translation of
  // an id with its {{.Name}} placeholders filled from the arguments, or the id unchanged (not
  // filled) when the catalogue lacks the id or the filled translation is empty. The function
  // keeps its catalogue alive and does not see catalogues loaded later.
  // Error: no catalogue of that language is loaded.
  base::Result<TranslateFunc> Tfunc(std::string_view tag) const;

 private:
  using Catalogue = std::map<std::string, std::string, std::less<>>;
  std::map<std::string, std::shared_ptr<const Catalogue>, std::less<>> catalogues_;
};

}  // namespace sdk::i18n
