// Wildcard patterns over file names and their expansion over the file system.
//
// Pattern syntax, applied to each '/'-separated element of a path:
//   *        any run of characters other than '/'
//   ?        exactly one character other than '/'
//   [...]    one character of a class; "[^...]" negates it; "a-z" is a range; the class must
//            not be empty, and '-' and ']' inside it must be written as "\-" and "\]"
//   \c       the character c itself
// Characters are UTF-8 sequences. Names beginning with a dot are matched like any other name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base {

// Reports whether `name` as a whole matches `pattern`. Fails with "syntax error in pattern" when
// the pattern is malformed (an unclosed or empty class, a trailing backslash, ...), whatever the
// name.
Result<bool> Match(std::string_view pattern, std::string_view name);

// Expands `pattern` over the file system, one path element at a time (no recursive descent, so
// symbolic-link loops cannot trap it). A pattern without any of "*?[\" yields itself when that
// path exists (a dangling symbolic link counts) and nothing otherwise. Otherwise the result lists
// every existing path that matches, in ascending byte order within each directory; directories
// match as well as files. Literal elements and the directory part are kept as written; a pattern
// ending in '/' matches only directories and its results end in '/'. Directories that cannot be
// read are skipped silently. An empty result is not an error; a malformed element fails with
// "syntax error in pattern" even when nothing could match.
//
// On Windows "\" separates elements as "/" does (it escapes nothing there), a drive letter may
// start the pattern, and each matched path keeps the separators as the pattern wrote them: the
// separator that followed an element in the pattern follows it in every result.
Result<std::vector<std::string>> Glob(const std::string& pattern);

// Glob with the syntax above: "/" alone separates. Glob is this on every platform but Windows.
Result<std::vector<std::string>> GlobSlashes(const std::string& pattern);

// Whether `path` is a directory, following symbolic links.
bool IsDirectory(const std::string& path);

// The names of the regular files directly inside directory `dir` (symbolic links to regular files
// count; subdirectories, dangling links, pipes and devices do not), in ascending byte order.
// Fails with "open DIR: reason" when the directory cannot be read.
Result<std::vector<std::string>> RegularFilesIn(const std::string& dir);

}  // namespace base
