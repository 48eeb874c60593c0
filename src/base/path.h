// Paths as text: lexical clean-up and joining, and whether an entry exists. Separators are "/",
// and on Windows "\" as well (base/platform/path_text.h).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace base {

// Lexical clean-up of a path: doubled separators, "." elements and trailing separators disappear
// and "name/.." pairs are resolved; an empty path becomes ".". On Windows the result is written
// with the first separator the path uses (the one the user typed), "\" when it has none, and a
// drive ("C:\") is a root.
std::string CleanPath(std::string_view path);
// Joins the non-empty elements with the separator the first of them to have one uses (else "/",
// "\" on Windows) and cleans the result; empty when every element is empty.
std::string JoinPath(std::initializer_list<std::string_view> elements);

// The last element of `path`, split at every separator the platform has ("/", and on Windows "\"
// too): trailing separators are dropped first; "." for an empty path; a path that is only a root
// ("/", or on Windows "C:\", "\\", "C:") gives that root.
std::string BaseName(std::string_view path);

// The extension of the last element of `path`: from its last "." to the end (".xml"), empty when
// that element has no ".". Nothing is dropped or folded: "a.XML" gives ".XML", "a/" gives "".
std::string_view Extension(std::string_view path);

// True when the file system reports an entry (file or directory) at `path`; false when it reports
// none or the query fails for any other reason.
bool FileExists(const std::string& path);

}  // namespace base
