// A progress line for a person watching: one line of standard error, rewritten in place and
// removed when the work ends, written only when standard error is a terminal and the trace does
// not go there. Pipelines (standard error not a terminal) never see a byte of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/http/client.h"
#include "base/platform/clock.h"

namespace ovra {

class ProgressLine {
 public:
  // Writes to `stream` when `active`.
  ProgressLine(std::FILE* stream, bool active) : stream_(stream), active_(active) {}

  // Whether a command run shows its line on standard error: when that is a terminal and
  // `traceSetting` does not send the trace there ("true"). The run owns its line, made as
  // ProgressLine(stderr, ProgressLine::OnStandardError(setting)), and hands it to what reports
  // progress.
  static bool OnStandardError(std::string_view traceSetting);

  bool Active() const { return active_; }
  // Replaces the line's text with `text`, its control characters escaped by base::Printable, so
  // it stays one line and sends the terminal no control sequence.
  void Show(std::string_view text);
  // Removes the line, leaving the cursor at the start of an empty line; nothing when not shown.
  void Clear();

 private:
  std::FILE* stream_;
  bool active_;
  std::mutex mu_;
  bool shown_ = false;
};

// "12.3 MiB" style sizes, in bytes below 1 KiB.
std::string HumanBytes(uint64_t bytes);

// An upload shorter than this shows nothing; the line is redrawn at most this often.
inline constexpr std::chrono::milliseconds kUploadQuietStart{1000};
inline constexpr std::chrono::milliseconds kUploadRedraw{100};

// Bytes of uploads in flight, summed, shown on `line` once an upload has run kUploadQuietStart
// ("ovra: uploading NAME: X of Y" for one, "ovra: uploading K files: X of Y" for several), and
// redrawn at most every kUploadRedraw as bytes go out.
// Thread-safe. One object per command run.
class UploadProgress {
 public:
  // Times the quiet start and the redraw rate on `clock`.
  explicit UploadProgress(ProgressLine& line, base::platform::Clock& clock = base::platform::RealClock())
      : line_(line), clock_(clock) {}

  // `body` with its bytes counted as the transport takes them, for the upload named `name`; the
  // returned handle ends the upload's part of the line when it goes away. Inactive line: `body`
  // unchanged.
  class Upload;
  Upload Track(base::http::BodyStream& body, std::string name);

  // Clears the line before other output; it comes back with the next bytes sent.
  void Pause() { line_.Clear(); }

 private:
  friend class Upload;
  struct Entry {
    std::string name;
    uint64_t total = 0;
    uint64_t sent = 0;
    base::platform::Clock::time_point start;
  };
  void Update(uint64_t id, uint64_t sent);
  void End(uint64_t id);

  ProgressLine& line_;
  base::platform::Clock& clock_;
  std::mutex mu_;
  uint64_t nextId_ = 1;
  std::vector<std::pair<uint64_t, Entry>> active_;
  base::platform::Clock::time_point lastShown_{};
};

class UploadProgress::Upload {
 public:
  Upload() = default;
  Upload(UploadProgress* owner, uint64_t id) : owner_(owner), id_(id) {}
  Upload(Upload&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)), id_(o.id_) {}
  Upload& operator=(Upload&&) = delete;
  ~Upload() { Done(); }
  // Ends the upload's part of the line (the line is cleared when no other upload is shown).
  void Done() {
    if (owner_) std::exchange(owner_, nullptr)->End(id_);
  }

 private:
  UploadProgress* owner_ = nullptr;
  uint64_t id_ = 0;
};

}  // namespace ovra
