/*
 * Trims the caller's view, lower-cases a copy and compares it exactly with each table entry in
 * order; the first match wins, and no match gives an empty view.
 */
#include "base/encoding_labels.h"

#include <string>

#include "base/strings.h"

namespace base {

std::string_view LookupEncodingLabel(std::string_view label) {
  auto is_space = [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; };
  while (!label.empty() && is_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_space(label.back())) label.remove_suffix(1);
  const std::string lower = AsciiLower(label);
  for (const EncodingLabel& entry : EncodingLabels()) {
    if (entry.label == lower) return entry.encoding;
  }
  return {};
}

}  // namespace base
