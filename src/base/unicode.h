// Character properties from tables generated at build time (cmake/text_tables.cmake): terminal
// column widths, with the East Asian ambiguous class, and simple case mappings. Each table is
// decompressed the first time it is asked for.
#pragma once

#include <string_view>

namespace base::unicode {

// Terminal columns of code point `cp`: 0 for non-printing, combining and unassigned code points,
// 2 for East Asian wide and fullwidth characters and emoji, 1 otherwise; characters of ambiguous
// East Asian width take 2 when `east_asian` is set. Values outside Unicode take 0.
int Width(char32_t cp, bool east_asian);

// Terminal columns of UTF-8 `text`: the sum of Width over its characters, a byte that is not
// part of valid UTF-8 counting 1 (a terminal shows it as one replacement character).
size_t TextWidth(std::string_view text, bool east_asian);

// The simple (one-to-one) lower- and upper-case mappings of `cp`; `cp` itself when it has none.
char32_t ToLower(char32_t cp);
char32_t ToUpper(char32_t cp);

}  // namespace base::unicode
