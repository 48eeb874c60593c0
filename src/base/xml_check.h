// Well-formedness test for XML result files before they are uploaded. Nothing is built from the
// document: the test only decides whether a strict, non-validating XML 1.0 reader would read it
// from start to end without an error, and names the first error.
#pragma once

#include <string_view>

#include "base/result.h"

namespace base {

// Succeeds when `document` (the bytes of a whole file) is well-formed XML 1.0. Fragments are
// accepted: several top-level elements, text outside any element and input without any markup
// pass. References other than &amp; &lt; &gt; &apos; &quot; and character references to legal
// XML characters fail, whatever a DOCTYPE declares; the DOCTYPE itself (internal subset included)
// is skipped over, never fetched or applied.
//
// Encoding: a byte-order mark selects UTF-8, UTF-16LE or UTF-16BE. Otherwise the encoding of the
// XML declaration, looked up as a WHATWG encoding label, is used (UTF-8 when none is declared); an
// unknown label, or one of the "replacement" encoding, fails; bytes that are not valid in the
// encoding fail.
//
// Errors read "line N: <what is wrong>". Runs in time linear in the input without recursion, so
// arbitrarily deep nesting is safe.
Result<void> CheckXml(std::string_view document);

}  // namespace base
