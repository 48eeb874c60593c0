// Well-formedness test for XML result files before they are uploaded. Nothing is built from the
// document: the test only decides whether a strict, non-validating XML 1.0 reader would read it
// from start to end without an error, and names the first error.
#pragma once

#include <cstdint>
#include <memory>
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

// What a JUnit-style result file holds, counted by the same reading (CheckXml with counts).
struct XmlTestCounts {
  // Whether the first top-level element is <testsuite> or <testsuites>; the counts mean nothing
  // otherwise.
  bool junit = false;
  uint64_t tests = 0;     // <testcase> elements, wherever they are
  uint64_t failures = 0;  // <failure> elements whose parent is a <testcase>
  uint64_t errors = 0;    // <error> elements likewise
  uint64_t skipped = 0;   // <skipped> elements likewise
};

// CheckXml that also counts, into `counts`, the test cases and their outcomes as it reads. The
// counts are complete only when the check succeeds. Element names are compared as written
// (prefix included).
Result<void> CheckXml(std::string_view document, XmlTestCounts& counts);

// The same check over a document that arrives in pieces, cut anywhere (inside a character, a
// reference, a tag, the byte-order mark or the XML declaration), holding only what a piece leaves
// unfinished. Its verdict and error text are exactly CheckXml's on the whole document; CheckXml
// is this check fed once.
//
// Memory: the names of the open elements and the attribute names of the start tag being read,
// the line count, at most a few bytes of a character cut by a piece, and the bytes of one
// unfinished token: a name, a reference, the head of a tag, the XML declaration. Text, comments,
// CDATA sections, processing instructions, attribute values and a DOCTYPE's internal subset are
// resumed however long they are. A document in UTF-16 or a legacy encoding also holds the UTF-8
// form of one slice of a piece (64 KiB).
//
// In UTF-8 the first error is certain at once. A document in UTF-16 or in a legacy encoding is
// checked as if decoded whole first, so a decoding error anywhere wins: an error found before the
// decoding has ended is returned by Finish, unless a decoding error comes first.
class XmlStreamCheck {
 public:
  // `counts`, when given, is reset and receives what CheckXml with counts gives.
  explicit XmlStreamCheck(XmlTestCounts* counts = nullptr);
  ~XmlStreamCheck();
  XmlStreamCheck(const XmlStreamCheck&) = delete;
  XmlStreamCheck& operator=(const XmlStreamCheck&) = delete;

  // Takes the next bytes. An error is returned as soon as it is certain (it is then the whole
  // document's error), or, inside one token of more than 64 KiB, at the latest once as many bytes
  // again have come; after one, every later call returns it again.
  Result<void> Feed(std::string_view bytes);
  // Ends the document: the verdict on everything fed.
  Result<void> Finish();

 private:
  // The whole-document check is this one fed once, with the end of the document known.
  friend Result<void> CheckXml(std::string_view document);
  friend Result<void> CheckXml(std::string_view document, XmlTestCounts& counts);
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace base
