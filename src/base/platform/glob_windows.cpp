// Wildcards on Windows: "\" and "/" both separate, and results are written back with the
// separators the user typed, so "results\*.xml" lists "results\a.xml" and "results/*.xml" lists
// "results/a.xml". The matching itself is the one every platform shares (GlobSlashes).
#include "base/glob.h"

namespace base {

Result<std::vector<std::string>> Glob(const std::string& pattern) {
  // Runs of separators count as one, as they do for the system. Network paths
  // ("\\server\share\...") are not expanded: the two leading separators become one.
  std::string slashed;
  std::vector<char> typed;
  for (char c : pattern) {
    bool sep = c == '\\' || c == '/';
    if (sep && !slashed.empty() && slashed.back() == '/') continue;
    if (sep) typed.push_back(c);
    slashed.push_back(sep ? '/' : c);
  }
  auto found = GlobSlashes(slashed);
  if (!found) return found;
  const char fallback = typed.empty() ? '\\' : typed.back();
  for (std::string& path : *found) {
    size_t k = 0;
    for (char& c : path) {
      if (c != '/') continue;
      c = k < typed.size() ? typed[k] : fallback;
      ++k;
    }
  }
  return found;
}

}  // namespace base
