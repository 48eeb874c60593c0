// Path text: what separates the elements of a path and where its root ends, which differ between
// platforms. Defined in file_posix.cpp and file_windows.cpp.
#pragma once

#include <cstddef>
#include <string_view>

namespace base::platform {

// Whether `c` separates path elements: '/' everywhere, '\' too on Windows.
bool IsPathSeparator(char c);
// The separator for a path that names none of its own: '/', or '\' on Windows.
char PreferredPathSeparator();
// The length of the root that starts `path`, kept as it is by lexical clean-ups: a leading "/" on
// POSIX systems; on Windows a drive ("C:" and its separator), a network share's two leading
// separators or a leading separator. 0 for a relative path.
size_t PathRootLength(std::string_view path);

}  // namespace base::platform
