/*
 * Fills message templates and holds the one translation function that T calls. SetT replaces that
 * function without any locking, so it must not run while another thread is in T.
 */
#include "sdk/i18n/t.h"

#include "base/strings.h"

namespace sdk::i18n {
namespace {
TranslateFunc& Current() {
  static TranslateFunc f;
  return f;
}
}  // namespace

std::string FillTemplate(const std::string& text, const Args& args) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find("{{", i);
    if (open == std::string::npos) break;
    size_t close = text.find("}}", open + 2);
    // An unclosed "{{" ends the scan, and the append after the loop copies it as plain text.
    if (close == std::string::npos) break;
    out.append(text, i, open - i);
    std::string inner(base::TrimAscii(std::string_view(text).substr(open + 2, close - open - 2), " "));
    if (inner.size() > 1 && inner[0] == '.') {
      auto it = args.find(inner.substr(1));
      out += it == args.end() ? "<no value>" : it->second;
    } else {
      out.append(text, open, close + 2 - open);
    }
    // Scanning resumes behind the placeholder in the source text, so braces inside an argument's
    // value are not expanded again.
    i = close + 2;
  }
  out.append(text, i, std::string::npos);
  return out;
}

std::string T(const std::string& id, const Args& args) {
  if (Current()) return Current()(id, args);
  return FillTemplate(id, args);
}

void SetT(TranslateFunc f) { Current() = std::move(f); }

}  // namespace sdk::i18n
