// Names of character encodings as documents declare them, resolved the way web user agents do:
// every label maps to one canonical encoding name, "replacement" marking labels of encodings that
// must never be decoded.
#pragma once

#include <span>
#include <string_view>

namespace base {

struct EncodingLabel {
  std::string_view label;     // lower case, no surrounding white space
  std::string_view encoding;  // canonical name, e.g. "windows-1252", "utf-8", "replacement"
};

// The whole label table, generated at build time from resources/data/whatwg-encoding-labels.tsv.
std::span<const EncodingLabel> EncodingLabels();

// Returns the canonical encoding name for `label`, matched after trimming ASCII white space
// (tab, line feed, form feed, carriage return, space) and lower-casing ASCII letters; returns an
// empty view when no encoding has that label.
std::string_view LookupEncodingLabel(std::string_view label);

}  // namespace base
