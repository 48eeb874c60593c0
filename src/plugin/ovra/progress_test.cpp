#include "plugin/ovra/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/platform/clock.h"

namespace ovra {
namespace {

using std::chrono::milliseconds;

// What a progress line wrote to its stream.
std::string Written(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char>(ch);
  return text;
}

// A body of `size` bytes.
base::http::BodyStream Bytes(uint64_t size) {
  return {size, [size] {
            return base::http::BodyReader([left = size](char* buf, size_t cap) mutable -> base::Result<size_t> {
              size_t n = static_cast<size_t>(std::min<uint64_t>(cap, left));
              std::fill_n(buf, n, 'x');
              left -= n;
              return n;
            });
          }};
}

// The quiet start and the redraw rate, on a clock the test moves: an upload shows nothing until it
// has run kUploadQuietStart, then at most one line every kUploadRedraw, whatever the bytes do;
// several uploads in flight are summed, and the line goes when the last one ends.
TEST(UploadProgressTest, QuietStartAndRedrawRateOnTheClock) {
  struct Step {
    int upload;         // which upload's body is read
    milliseconds wait;  // how far the clock moves before the read
    size_t bytes;       // how much is read
    std::string want;   // what the line shows after it ("" for nothing)
  };
  struct Case {
    const char* name;
    std::vector<uint64_t> sizes;  // one upload each, tracked at the clock's start
    std::vector<Step> steps;
  };
  const std::string line = "\rovra: uploading ";
  const std::vector<Case> cases = {
      {"a short upload shows nothing", {1000}, {{0, milliseconds(0), 400, ""}, {0, milliseconds(999), 600, ""}}},
      {"one upload after the quiet start, redrawn at most every 100 ms",
       {1000},
       {{0, milliseconds(0), 100, ""},
        {0, kUploadQuietStart - milliseconds(1), 100, ""},
        {0, milliseconds(1), 100, line + "a: 300 B of 1000 B\x1b[K"},
        {0, kUploadRedraw - milliseconds(1), 100, ""},
        {0, milliseconds(1), 100, line + "a: 500 B of 1000 B\x1b[K"},
        {0, milliseconds(0), 100, ""},
        {0, kUploadRedraw, 100, line + "a: 700 B of 1000 B\x1b[K"}}},
      {"two uploads are summed",
       {1000, 3000},
       {{0, milliseconds(0), 500, ""},
        {1, kUploadQuietStart, 1000, line + "2 files: 1.5 KiB of 3.9 KiB\x1b[K"},
        {1, milliseconds(50), 1000, ""},
        {0, milliseconds(50), 500, line + "2 files: 2.9 KiB of 3.9 KiB\x1b[K"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::tmpfile(), &std::fclose);
    ASSERT_NE(f, nullptr);
    ProgressLine shown(f.get(), true);
    base::platform::FakeClock clock;
    UploadProgress progress(shown, clock);
    std::vector<base::http::BodyStream> bodies;
    for (uint64_t size : c.sizes) bodies.push_back(Bytes(size));
    std::vector<UploadProgress::Upload> uploads;
    std::vector<base::http::BodyReader> readers;
    const char* names[] = {"a", "b"};
    for (size_t i = 0; i < bodies.size(); ++i) uploads.push_back(progress.Track(bodies[i], names[i]));
    for (auto& body : bodies) readers.push_back(body.open());
    std::string want;
    char buf[4096];
    for (const Step& step : c.steps) {
      clock.Advance(step.wait);
      auto n = readers[step.upload](buf, step.bytes);
      ASSERT_TRUE(n);
      ASSERT_EQ(*n, step.bytes);
      want += step.want;
      EXPECT_EQ(Written(f.get()), want);
    }
    uploads.clear();
    const bool everShown = !want.empty();
    EXPECT_EQ(Written(f.get()), want + (everShown ? "\r\x1b[K" : ""));
  }
}

}  // namespace
}  // namespace ovra
