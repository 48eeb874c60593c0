#include "base/path.h"

#include <vector>

#include "base/platform/file.h"
#include "base/platform/path_text.h"

namespace base {
namespace {

// The separator a path is written with: the first one it uses, so that a path keeps the style it
// was typed in ("C:\Users\ana" or "/tmp/x" under Windows alike), else the platform's.
char SeparatorOf(std::initializer_list<std::string_view> elements) {
  for (std::string_view e : elements) {
    for (char c : e) {
      if (platform::IsPathSeparator(c)) return c;
    }
  }
  return platform::PreferredPathSeparator();
}

std::string CleanPathWith(std::string_view path, char sep) {
  if (path.empty()) return ".";
  const size_t rootLength = platform::PathRootLength(path);
  const bool rooted = rootLength > 0;
  std::string root(path.substr(0, rootLength));
  for (char& c : root) {
    if (platform::IsPathSeparator(c)) c = sep;
  }
  std::vector<std::string_view> parts;
  size_t i = rootLength;
  while (i <= path.size()) {
    size_t j = i;
    while (j < path.size() && !platform::IsPathSeparator(path[j])) ++j;
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);  // a relative path may climb above its start
      }
      continue;  // ".." at the root stays at the root
    }
    parts.push_back(part);
  }
  std::string out = root;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += sep;
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

}  // namespace

std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  const size_t root = platform::PathRootLength(path);
  size_t end = path.size();
  while (end > root && platform::IsPathSeparator(path[end - 1])) --end;
  if (end <= root) return std::string(path.substr(0, root));
  size_t start = end;
  while (start > root && !platform::IsPathSeparator(path[start - 1])) --start;
  return std::string(path.substr(start, end - start));
}

std::string_view Extension(std::string_view path) {
  for (size_t i = path.size(); i > 0 && !platform::IsPathSeparator(path[i - 1]); --i) {
    if (path[i - 1] == '.') return path.substr(i - 1);
  }
  return {};
}

std::string CleanPath(std::string_view path) { return CleanPathWith(path, SeparatorOf({path})); }

std::string JoinPath(std::initializer_list<std::string_view> elements) {
  const char sep = SeparatorOf(elements);
  std::string joined;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    if (!joined.empty()) joined += sep;
    joined += e;
  }
  return joined.empty() ? std::string() : CleanPathWith(joined, sep);
}

bool FileExists(const std::string& path) { return platform::Stat(path).has_value(); }

}  // namespace base
