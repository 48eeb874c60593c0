// Fuzzes URL parsing, query parsing and the escaping functions (which must round-trip).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  using base::url::Encoding;
  // The accessors need a URL that parsed, while ParseQuery below takes the raw input even when it
  // is no URL.
  if (auto u = base::url::Parse(in)) {
    (void)u->String();
    (void)u->Hostname();
    (void)u->Port();
    (void)u->Query();
  }
  (void)base::url::ParseQuery(in);
  for (Encoding mode : {Encoding::PathSegment, Encoding::QueryComponent}) {
    auto back = base::url::Unescape(base::url::Escape(in, mode), mode);
    // Unescape must accept whatever Escape writes, so an error counts as a failure just as a
    // changed text does.
    if (!back || *back != in) std::abort();
    (void)base::url::Unescape(in, mode);
  }
  return 0;
}
