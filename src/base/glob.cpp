#include "base/glob.h"

#include <algorithm>
#include <utility>

#include "base/platform/file.h"
#include "base/text_scan.h"

namespace base {
namespace {

constexpr char kSyntaxError[] = "syntax error in pattern";

// Decodes the character at the start of `s` (non-empty); an invalid byte stands for itself as
// U+FFFD with length 1, so that every name can be walked character by character.
size_t NextChar(std::string_view s, char32_t* cp) {
  const int n = text_scan::DecodeUtf8(s.data(), s.data() + s.size(), cp);
  if (n == 0) {
    *cp = 0xFFFD;
    return 1;
  }
  return static_cast<size_t>(n);
}

// Reads one class member (a character, or an escaped one) from the front of `chunk`. Fails when
// the member is missing, is an unescaped '-' or ']', is not valid UTF-8, or is the last thing in
// the pattern (the class would be unclosed).
bool GetClassChar(std::string_view& chunk, char32_t* cp) {
  if (chunk.empty() || chunk[0] == '-' || chunk[0] == ']') return false;
  if (chunk[0] == '\\') {
    chunk.remove_prefix(1);
    if (chunk.empty()) return false;
  }
  const int n = text_scan::DecodeUtf8(chunk.data(), chunk.data() + chunk.size(), cp);
  if (n == 0) return false;
  chunk.remove_prefix(static_cast<size_t>(n));
  return !chunk.empty();
}

// Checks the syntax of a whole pattern without matching anything.
bool ValidPattern(std::string_view pattern) {
  while (!pattern.empty()) {
    const char c = pattern[0];
    if (c == '\\') {
      if (pattern.size() < 2) return false;
      pattern.remove_prefix(2);
    } else if (c == '[') {
      pattern.remove_prefix(1);
      if (!pattern.empty() && pattern[0] == '^') pattern.remove_prefix(1);
      for (int members = 0;; ++members) {
        if (!pattern.empty() && pattern[0] == ']' && members > 0) {
          pattern.remove_prefix(1);
          break;
        }
        char32_t lo, hi;
        if (!GetClassChar(pattern, &lo)) return false;
        if (pattern[0] == '-') {
          pattern.remove_prefix(1);
          if (!GetClassChar(pattern, &hi)) return false;
        }
      }
    } else {
      pattern.remove_prefix(1);
    }
  }
  return true;
}

bool HasMeta(std::string_view s) { return s.find_first_of("*?[\\") != std::string_view::npos; }

// Splits off the leading run of stars (reported in *star) and the chunk up to the next star
// outside a class. REQUIRES: a valid pattern.
std::string_view ScanChunk(std::string_view& pattern, bool* star) {
  *star = false;
  while (!pattern.empty() && pattern[0] == '*') {
    pattern.remove_prefix(1);
    *star = true;
  }
  bool in_class = false;
  size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      in_class = true;
    } else if (c == ']') {
      in_class = false;
    } else if (c == '*' && !in_class) {
      break;
    }
  }
  const std::string_view chunk = pattern.substr(0, i);
  pattern.remove_prefix(i);
  return chunk;
}

// Matches a star-free chunk against the start of `s`; on success leaves in `s` what follows.
// REQUIRES: a valid pattern.
bool MatchChunk(std::string_view chunk, std::string_view& s) {
  while (!chunk.empty()) {
    switch (chunk[0]) {
      case '[': {
        if (s.empty()) return false;
        char32_t r;
        s.remove_prefix(NextChar(s, &r));
        chunk.remove_prefix(1);
        const bool negated = !chunk.empty() && chunk[0] == '^';
        if (negated) chunk.remove_prefix(1);
        bool matched = false;
        for (int members = 0;; ++members) {
          if (chunk[0] == ']' && members > 0) {
            chunk.remove_prefix(1);
            break;
          }
          // The pattern was checked whole before matching, so each read succeeds and sets lo.
          char32_t lo = 0, hi;
          GetClassChar(chunk, &lo);
          hi = lo;
          if (chunk[0] == '-') {
            chunk.remove_prefix(1);
            GetClassChar(chunk, &hi);
          }
          if (lo <= r && r <= hi) matched = true;
        }
        if (matched == negated) return false;
        break;
      }
      case '?': {
        if (s.empty() || s[0] == '/') return false;
        char32_t r;
        s.remove_prefix(NextChar(s, &r));
        chunk.remove_prefix(1);
        break;
      }
      case '\\': chunk.remove_prefix(1); [[fallthrough]];
      default:
        if (s.empty() || s[0] != chunk[0]) return false;
        s.remove_prefix(1);
        chunk.remove_prefix(1);
    }
  }
  return true;
}

// REQUIRES: a valid pattern.
bool MatchValid(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    bool star;
    const std::string_view chunk = ScanChunk(pattern, &star);
    if (star && chunk.empty()) return name.find('/') == std::string_view::npos;
    // A chunk matches a fixed number of characters, so after a star the leftmost place where it
    // fits is the best one, except for the last chunk, which must end the name.
    std::string_view rest = name;
    if (MatchChunk(chunk, rest) && (rest.empty() || !pattern.empty())) {
      name = rest;
      continue;
    }
    bool found = false;
    if (star) {
      for (size_t i = 0; i < name.size() && name[i] != '/' && !found;) {
        char32_t r;
        i += NextChar(name.substr(i), &r);
        rest = name.substr(i);
        if (MatchChunk(chunk, rest) && (!pattern.empty() || rest.empty())) {
          name = rest;
          found = true;
        }
      }
    }
    if (!found) return false;
  }
  return name.empty();
}

std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out.push_back(s[i]);
  }
  return out;
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out = dir;
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

bool Exists(const std::string& path) { return platform::LinkStat(path).has_value(); }

// Names in `dir` other than "." and "..", in ascending byte order; empty when it cannot be read.
std::vector<std::string> SortedNames(const std::string& dir) {
  auto names = platform::ListDirectory(dir);
  if (!names) return {};
  std::sort(names->begin(), names->end());
  return std::move(*names);
}

}  // namespace

bool IsDirectory(const std::string& path) {
  auto info = platform::Stat(path);
  return info && info->type == platform::FileType::kDirectory;
}

Result<std::vector<std::string>> RegularFilesIn(const std::string& dir) {
  auto names = platform::ListDirectory(dir);
  if (!names) return Fail(names.error().Text());
  std::vector<std::string> files;
  for (std::string& name : *names) {
    auto info = platform::Stat(Join(dir, name));
    if (info && info->type == platform::FileType::kRegular) files.push_back(std::move(name));
  }
  std::sort(files.begin(), files.end());
  return files;
}

Result<bool> Match(std::string_view pattern, std::string_view name) {
  if (!ValidPattern(pattern)) return Fail(kSyntaxError);
  return MatchValid(pattern, name);
}

Result<std::vector<std::string>> GlobSlashes(const std::string& pattern) {
  std::vector<std::string_view> elements;
  for (size_t start = 0; start <= pattern.size();) {
    size_t slash = pattern.find('/', start);
    if (slash == std::string::npos) slash = pattern.size();
    const std::string_view element = std::string_view(pattern).substr(start, slash - start);
    if (!ValidPattern(element)) return Fail(kSyntaxError);
    if (!element.empty()) elements.push_back(element);
    start = slash + 1;
  }
  if (!HasMeta(pattern)) {
    if (Exists(pattern)) return std::vector<std::string>{pattern};
    return std::vector<std::string>{};
  }

  const bool dirs_only = pattern.back() == '/';
  std::vector<std::string> current{pattern.front() == '/' ? "/" : ""};
  for (size_t k = 0; k < elements.size() && !current.empty(); ++k) {
    const std::string_view element = elements[k];
    // Every element but the last names a directory to descend into.
    const bool need_dir = k + 1 < elements.size() || dirs_only;
    std::vector<std::string> next;
    for (const std::string& prefix : current) {
      if (element.find_first_of("*?[") == std::string_view::npos) {  // literal, maybe with escapes
        std::string path = Join(prefix, Unescape(element));
        if (need_dir ? IsDirectory(path) : Exists(path)) next.push_back(std::move(path));
        continue;
      }
      for (const std::string& name : SortedNames(prefix.empty() ? "." : prefix)) {
        if (!MatchValid(element, name)) continue;
        std::string path = Join(prefix, name);
        if (!need_dir || IsDirectory(path)) next.push_back(std::move(path));
      }
    }
    current = std::move(next);
  }
  if (dirs_only) {
    for (std::string& path : current) {
      if (path.back() != '/') path.push_back('/');
    }
  }
  return current;
}

}  // namespace base
