// The process-wide translation function. A message id is its English text; named placeholders
// are written {{.Name}} and filled from `args`.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace sdk::i18n {

using Args = std::map<std::string, std::string>;
using TranslateFunc = std::function<std::string(const std::string& id, const Args& args)>;

// Translates `id` with the installed function. Until one is installed, the English text with its
// placeholders filled is returned.
std::string T(const std::string& id, const Args& args = {});

// Installs the process-wide function; set once at start-up, before anything reads it.
void SetT(TranslateFunc f);

// Fills {{.Name}} placeholders of `text` from `args`; unknown names are left as "<no value>".
std::string FillTemplate(const std::string& text, const Args& args);

}  // namespace sdk::i18n
