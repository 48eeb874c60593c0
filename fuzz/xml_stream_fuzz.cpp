// Fuzzes the XML check fed in pieces against the same check over the whole document: the first
// eight bytes of the input seed the choice of the cuts (most pieces short, some long, some
// empty), the rest is the document (runs expanded, fuzz/expand_runs.h). Aborts when the verdict,
// the error text or, on success, the counts differ, or when an error a piece returned is not the
// final one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/xml_check.h"
#include "expand_runs.h"

namespace {

// splitmix64: a small generator whose whole state is the seed.
uint64_t Next(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::string Verdict(const base::Result<void>& result, const base::XmlTestCounts& c) {
  if (!result) return result.error().text;
  return "passed " + std::to_string(c.junit) + " " + std::to_string(c.tests) + " " + std::to_string(c.failures) + " " +
         std::to_string(c.errors) + " " + std::to_string(c.skipped);
}

[[noreturn]] void Differ(const std::string& what, const std::string& stream, const std::string& whole) {
  std::fprintf(stderr, "%s: stream \"%s\", whole \"%s\"\n", what.c_str(), stream.c_str(), whole.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kSeed = 8;
  if (size < kSeed) return 0;
  uint64_t state = 0;
  for (size_t i = 0; i < kSeed; ++i) state = state << 8 | data[i];
  const std::string doc = fuzz::ExpandRuns(std::string_view(reinterpret_cast<const char*>(data) + kSeed, size - kSeed));

  base::XmlTestCounts whole_counts;
  const std::string whole = Verdict(base::CheckXml(doc, whole_counts), whole_counts);

  base::XmlTestCounts counts;
  base::XmlStreamCheck check(&counts);
  std::optional<std::string> early;
  size_t at = 0;
  // A bounded number of pieces, so that an expanded document stays quick; the rest goes at once.
  for (int pieces = 0; at < doc.size(); ++pieces) {
    const uint64_t r = Next(state);
    size_t n = r % 4 == 0 ? static_cast<size_t>((r >> 8) % (doc.size() - at + 1)) : static_cast<size_t>((r >> 8) % 17);
    if (pieces >= 4096) n = doc.size() - at;
    n = n < doc.size() - at ? n : doc.size() - at;
    const auto fed = check.Feed(std::string_view(doc).substr(at, n));
    at += n;
    if (early) {
      if (fed || fed.error().text != *early)
        Differ("a later piece changed the error", fed ? "" : fed.error().text, *early);
    } else if (!fed) {
      early = fed.error().text;
    }
  }
  const auto end = check.Finish();
  const std::string stream = Verdict(end, counts);
  if (early && stream != *early) Differ("the end changed an early error", stream, *early);
  if (stream != whole) Differ("verdicts differ", stream, whole);
  return 0;
}
