// Fuzzes the JSON check over a text fed in pieces: cut anywhere, it must give exactly the verdict
// and the error text of the check on the whole text, and an error it returns early must be that
// one and must stay.
//
// Input: a byte N, then N % 16 + 1 bytes of piece lengths (0 feeds an empty piece), then the text,
// whose runs are expanded (fuzz/expand_runs.h). The lengths are used over and over for the first
// 4096 pieces; the rest of the text, which can be megabytes after the runs, goes as one piece.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json_validity.h"
#include "expand_runs.h"

namespace {

std::string Verdict(const base::Result<void>& result) { return result ? std::string() : result.error().text; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.empty()) return 0;
  const size_t count = static_cast<unsigned char>(in[0]) % 16 + 1;
  if (in.size() < 1 + count) return 0;
  const std::string_view lengths = in.substr(1, count);
  const std::string expanded = fuzz::ExpandRuns(in.substr(1 + count));
  const std::string_view text(expanded);
  const std::string whole = Verdict(base::CheckJson(text));

  base::JsonStreamCheck check;
  std::string early;  // the first error a piece returned
  auto take = [&](const base::Result<void>& result) {
    const std::string verdict = Verdict(result);
    if (!early.empty() && verdict != early) std::abort();  // an error must stay
    if (early.empty() && !verdict.empty()) {
      if (verdict != whole) std::abort();
      early = verdict;
    }
  };
  size_t at = 0;
  constexpr size_t kMaxPieces = 4096;
  for (size_t i = 0; at < text.size() && i < kMaxPieces; ++i) {
    const size_t length = static_cast<unsigned char>(lengths[i % lengths.size()]);
    take(check.Feed(text.substr(at, length)));
    at += std::min(length, text.size() - at);
  }
  take(check.Feed(text.substr(at)));
  const std::string finished = Verdict(check.Finish());
  if (finished != whole) std::abort();
  if (!early.empty() && finished != early) std::abort();
  return 0;
}
