#include "plugin/ovra/progress.h"

#include <algorithm>
#include <cstdio>

#include "base/platform/terminal.h"
#include "base/printable.h"
#include "base/strings.h"

namespace ovra {
namespace {

// Write errors are ignored: a progress line is never worth an error.
void WriteAll(std::FILE* stream, std::string_view data) {
  std::fwrite(data.data(), 1, data.size(), stream);
  std::fflush(stream);
}

}  // namespace

bool ProgressLine::OnStandardError(std::string_view traceSetting) {
  return base::platform::IsTerminal(2) && base::AsciiLower(traceSetting) != "true";
}

void ProgressLine::Show(std::string_view text) {
  if (!active_) return;
  std::lock_guard<std::mutex> lock(mu_);
  // Back to the start of the line, the text, then the rest of the line erased. The text holds file
  // names and server answers: escaped like every other printed text, so no control character of
  // either set (C0 and DEL, C1 as U+0080 to U+009F or as lone bytes) reaches the terminal.
  std::string line = "\r" + base::Printable(text) + "\x1b[K";
  WriteAll(stream_, line);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!active_) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (!shown_) return;
  WriteAll(stream_, "\r\x1b[K");
  shown_ = false;
}

std::string HumanBytes(uint64_t bytes) {
  char buf[32];
  if (bytes < 1024) {
    std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (bytes < (1u << 20)) {
    std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(bytes) / 1024);
  } else if (bytes < (1ull << 30)) {
    std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / (1u << 20));
  } else {
    std::snprintf(buf, sizeof buf, "%.2f GiB", static_cast<double>(bytes) / (1ull << 30));
  }
  return buf;
}

UploadProgress::Upload UploadProgress::Track(base::http::BodyStream& body, std::string name) {
  if (!line_.Active()) return {};
  uint64_t id;
  {
    std::lock_guard<std::mutex> lock(mu_);
    id = nextId_++;
    active_.push_back({id, Entry{std::move(name), body.size, 0, clock_.now()}});
  }
  // Each pass starts again from zero: the transport may open the body more than once.
  body.open = [this, id, inner = std::move(body.open)]() -> base::http::BodyReader {
    Update(id, 0);
    return [this, id, reader = inner(), sent = uint64_t{0}](char* buf, size_t cap) mutable -> base::Result<size_t> {
      auto n = reader(buf, cap);
      if (n) {
        sent += *n;
        Update(id, sent);
      }
      return n;
    };
  };
  return Upload(this, id);
}

void UploadProgress::Update(uint64_t id, uint64_t sent) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = std::find_if(active_.begin(), active_.end(), [&](const auto& e) { return e.first == id; });
  if (it == active_.end()) return;  // the upload already ended
  it->second.sent = sent;
  const auto now = clock_.now();
  if (now - lastShown_ < kUploadRedraw) return;
  uint64_t total = 0, done = 0;
  bool longRunning = false;
  for (const auto& [_, e] : active_) {
    total += e.total;
    done += std::min(e.sent, e.total);
    longRunning = longRunning || now - e.start >= kUploadQuietStart;
  }
  if (!longRunning) return;
  lastShown_ = now;
  std::string text = active_.size() == 1 ? "ovra: uploading " + active_.front().second.name
                                         : "ovra: uploading " + std::to_string(active_.size()) + " files";
  line_.Show(text + ": " + HumanBytes(done) + " of " + HumanBytes(total));
}

void UploadProgress::End(uint64_t id) {
  std::lock_guard<std::mutex> lock(mu_);
  std::erase_if(active_, [&](const auto& e) { return e.first == id; });
  if (active_.empty()) line_.Clear();
}

}  // namespace ovra
