// Text helpers for building variants of a test's fixtures and command lines.
//
//   support::Replace("{BASE}/a {BASE}", "{BASE}", url)   // every occurrence, left to right
//   support::With(args, {"--forcedecision"})            // args with more arguments after them
//
// Header-only, so that the Windows test program has it without a support library.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace support {

// `s` with every occurrence of `from` replaced by `to`. A replacement is not searched again, so
// `to` may contain `from`.
inline std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// `args` followed by `more`.
inline std::vector<std::string> With(std::vector<std::string> args, std::initializer_list<std::string> more) {
  args.insert(args.end(), more);
  return args;
}

}  // namespace support
