// Reading JSON from outside input with bounded memory. The library's own parser builds whatever
// nesting it is given (an answer of 64 MiB of `[` took gigabytes); this reader stops at the first
// array or object that opens deeper than the limit, before any of it is built.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/json.h"

namespace base::json {

// Deepest nesting of arrays and objects accepted from outside input; no real document comes near it.
inline constexpr size_t kMaxNesting = 1000;

// Why a text did not parse: the parser's message (which may quote the bytes it read last), the
// byte offset where it stopped (0 for the nesting limit), and whether the nesting limit was the
// reason.
struct ParseFailure {
  std::string message;
  size_t byte = 0;
  bool tooDeep = false;
};

// Parses `text`, refusing nesting deeper than `maxNesting` as soon as the parser reaches it, so a
// hostile `[[[[...` costs no more than a document at the limit. With `wholeText` the text must hold
// exactly one value (white space around it allowed); without it, parsing ends after the first value
// and the rest is ignored. Never throws.
std::expected<Value, ParseFailure> ParseBounded(std::string_view text, size_t maxNesting = kMaxNesting,
                                                bool wholeText = true);

// A list the reading keeps short: of the array that is the member `member` of the top-level object,
// only the first `most` elements are built; the others are read to their end (the text must still
// be JSON) but never held, so an answer of any length costs no more memory than `most` elements.
// `cut`, when given, is set to the number of elements left out.
struct ArrayCap {
  std::string_view member;
  size_t most = 0;
  size_t* cut = nullptr;
};

// ParseBounded with `cap` applied while reading.
std::expected<Value, ParseFailure> ParseBounded(std::string_view text, const ArrayCap& cap,
                                                size_t maxNesting = kMaxNesting, bool wholeText = true);

}  // namespace base::json
