/*
 * Turns locale texts into normalised tags and decides which of them name a known language.
 * IsKnownLanguage expands a tag with MatchingTags and looks up each prefix in a set built from the
 * embedded table on first use; ParseLanguageTags keeps the parts that pass. Set lookups compare
 * exact text, so tags have to go through NormalizeTag first.
 */
#include "sdk/i18n/language.h"

#include <algorithm>
#include <unordered_set>

#include "base/strings.h"
#include "sdk/i18n/embedded.h"

namespace sdk::i18n {
namespace {

// Unicode white space, as prompts trim answers: a locale pasted with a no-break space still names
// its language.
std::string_view Trim(std::string_view s) { return base::TrimSpace(s); }

// The embedded table, read once; its tags are normalised like the tags looked up in it.
const std::unordered_set<std::string>& KnownLanguages() {
  // A function-local static is initialised once even when several threads arrive together, and
  // later calls only read it.
  static const std::unordered_set<std::string> known = [] {
    std::unordered_set<std::string> set;
    for (const EmbeddedFile& file : EmbeddedLanguageTable()) {
      std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
      while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        // A last line without a newline takes all remaining text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.front() != '#') set.insert(NormalizeTag(line));
      }
    }
    return set;
  }();
  return known;
}

}  // namespace

std::string NormalizeTag(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII letters are lowered, whatever the C locale; bytes of multi-byte UTF-8 characters
    // pass through unchanged.
    if (c == '_')
      c = '-';
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool IsKnownLanguage(std::string_view tag) {
  const auto& known = KnownLanguages();
  // An empty tag yields the single prefix "", which the set cannot hold because blank lines are
  // skipped, so the answer is false.
  for (const std::string& prefix : MatchingTags(tag)) {
    if (known.contains(prefix)) return true;
  }
  return false;
}

std::vector<std::string> ParseLanguageTags(std::string_view text) {
  std::vector<std::string> tags;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(",;.", start);
    if (end == std::string_view::npos) end = text.size();
    std::string tag = NormalizeTag(Trim(text.substr(start, end - start)));
    if (!tag.empty() && IsKnownLanguage(tag) && std::find(tags.begin(), tags.end(), tag) == tags.end()) {
      tags.push_back(std::move(tag));
    }
    start = end + 1;
  }
  return tags;
}

std::vector<std::string> MatchingTags(std::string_view tag) {
  std::vector<std::string> prefixes;
  size_t pos = 0;
  while (true) {
    // For "zh-hans-cn" the dashes at 2 and 7 give "zh" and "zh-hans"; the whole tag is appended
    // after the loop.
    size_t dash = tag.find('-', pos);
    if (dash == std::string_view::npos) break;
    prefixes.emplace_back(tag.substr(0, dash));
    pos = dash + 1;
  }
  prefixes.emplace_back(tag);
  return prefixes;
}

}  // namespace sdk::i18n
