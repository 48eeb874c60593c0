#include "plugin/commands/results_record_body.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/json.h"
#include "plugin/commands/record_fields.h"
#include "plugin/ovra/retry.h"

// Header-only, every function inlined here: no library to link on any platform.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace ovra::commands {
namespace {

// The record splits into the text before the base64 contents, the contents, and the text after.
struct Frame {
  std::string head;
  std::string tail;
  // A view of the caller's bytes, not a copy; the two strings above are owned.
  std::string_view bytes;
};

constexpr std::string_view kHead = "{\"contents\":\"";

// The record's text before and after its contents.
std::pair<std::string, std::string> HeadAndTail(const TestRecordFields& fields) {
  base::json::Value record = {
      {"contents", ""},
      {"contents_type", fields.ContentsType},
      {"custom_metadata", CustomMetadata()},
      {"lifecycle_stage", fields.LifecycleStage},
      {"test_artifact", fields.TestArtifact},
      {"timestamp", fields.Timestamp},
  };
  if (!fields.EnvironmentName.empty()) record["environment_name"] = fields.EnvironmentName;
  if (!fields.DrilldownURL.empty()) record["drilldownurl"] = fields.DrilldownURL;
  // "contents" sorts first, so the written record is kHead, the (empty) contents, and the rest.
  std::string whole = base::json::Write(record);
  return {std::string(kHead), whole.substr(kHead.size())};
}

}  // namespace

base::http::BodyStream TestRecordBody(const TestRecordFields& fields, std::string_view bytes) {
  auto frame = std::make_shared<Frame>();
  std::tie(frame->head, frame->tail) = HeadAndTail(fields);
  frame->bytes = bytes;

  base::http::BodyStream stream;
  stream.size = frame->head.size() + base::base64::EncodedLength(bytes.size()) + frame->tail.size();
  stream.open = [frame]() -> base::http::BodyReader {
    enum class Part { Head, Contents, Tail, End };
    return [frame, part = Part::Head, pos = size_t{0}, encoder = base::base64::EncodingReader(frame->bytes)](
               char* buf, size_t cap) mutable -> base::Result<size_t> {
      size_t n = 0;
      auto copy = [&](const std::string& text, Part next) {
        size_t k = std::min(cap - n, text.size() - pos);
        std::memcpy(buf + n, text.data() + pos, k);
        n += k;
        pos += k;
        if (pos == text.size()) {
          part = next;
          pos = 0;
        }
      };
      while (n < cap && part != Part::End) {
        switch (part) {
          case Part::Head: copy(frame->head, Part::Contents); break;
          case Part::Contents: {
            size_t k = encoder.Read(buf + n, cap - n);
            n += k;
            if (k == 0) part = Part::Tail;
            break;
          }
          case Part::Tail: copy(frame->tail, Part::End); break;
          case Part::End: break;
        }
      }
      return n;
    };
  };
  return stream;
}

uint64_t PieceDigest(std::string_view piece) { return XXH3_64bits(piece.data(), piece.size()); }

namespace {

// The file and its plan, shared by every reading of the body.
struct FileFrame {
  std::string head;
  std::string tail;
  std::shared_ptr<base::InputFile> file;
  FilePlan plan;
};

// One reading of a FileFrame's body: the head, the base64 of each piece as it is read again and
// checked, the end of the file checked, then the tail.
class FileBodyReader {
 public:
  explicit FileBodyReader(std::shared_ptr<const FileFrame> frame) : frame_(std::move(frame)) {}

  base::Result<size_t> operator()(char* buf, size_t cap) {
    size_t n = 0;
    while (n < cap && part_ != Part::kEnd) {
      switch (part_) {
        case Part::kHead: n += Copy(frame_->head, buf + n, cap - n, Part::kContents); break;
        case Part::kContents: {
          if (encoder_.Size() == 0 || encoded_ == encoder_.Size()) {
            // The next piece, or the end of the file.
            auto more = NextPiece();
            if (!more) return std::unexpected(more.error());
            if (!*more) {
              part_ = Part::kTail;
              break;
            }
          }
          const size_t k = encoder_.Read(buf + n, cap - n);
          encoded_ += k;
          n += k;
          break;
        }
        case Part::kTail: n += Copy(frame_->tail, buf + n, cap - n, Part::kEnd); break;
        case Part::kEnd: break;
      }
    }
    return n;
  }

 private:
  enum class Part { kHead, kContents, kTail, kEnd };

  size_t Copy(const std::string& text, char* out, size_t room, Part next) {
    const size_t k = std::min(room, text.size() - pos_);
    std::memcpy(out, text.data() + pos_, k);
    pos_ += k;
    if (pos_ == text.size()) {
      part_ = next;
      pos_ = 0;
    }
    return k;
  }

  static base::Error Changed() { return base::Error(std::string(kFileChangedText), kBodySourceChanged); }

  // Reads the next piece into piece_ and checks it against the plan: true with the encoder set on
  // it, false at the end of the plan once the file was found to end there too.
  base::Result<bool> NextPiece() {
    const FilePlan& plan = frame_->plan;
    base::InputFile& file = *frame_->file;
    const uint64_t offset = uint64_t{next_} * kFileChunk;
    if (next_ == plan.digests.size()) {
      // Nothing may follow what was checked.
      char extra = 0;
      auto n = file.ReadAt(plan.size, &extra, 1);
      if (!n) return base::Fail(n.error().Text());
      if (*n != 0) return std::unexpected(Changed());
      return false;
    }
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kFileChunk, plan.size - offset));
    piece_.resize(want);
    size_t got = 0;
    while (got < want) {
      auto n = file.ReadAt(offset + got, piece_.data() + got, want - got);
      if (!n) return base::Fail(n.error().Text());
      if (*n == 0) return std::unexpected(Changed());  // shorter than it was
      got += *n;
    }
    if (PieceDigest(std::string_view(piece_.data(), want)) != plan.digests[next_]) return std::unexpected(Changed());
    ++next_;
    encoder_ = base::base64::EncodingReader(std::string_view(piece_.data(), want));
    encoded_ = 0;
    return true;
  }

  std::shared_ptr<const FileFrame> frame_;
  Part part_ = Part::kHead;
  size_t pos_ = 0;           // within the head or the tail
  size_t next_ = 0;          // the piece to read next
  std::vector<char> piece_;  // the piece being encoded
  base::base64::EncodingReader encoder_{std::string_view()};
  uint64_t encoded_ = 0;  // characters of the piece's encoding written
};

}  // namespace

base::http::BodyStream FileRecordBody(const TestRecordFields& fields, std::shared_ptr<base::InputFile> file,
                                      FilePlan plan) {
  auto frame = std::make_shared<FileFrame>();
  std::tie(frame->head, frame->tail) = HeadAndTail(fields);
  frame->file = std::move(file);
  frame->plan = std::move(plan);

  base::http::BodyStream stream;
  stream.size = frame->head.size() + base::base64::EncodedLength(frame->plan.size) + frame->tail.size();
  stream.open = [frame = std::shared_ptr<const FileFrame>(frame)]() -> base::http::BodyReader {
    // A std::function must be copyable: the reader's state lives behind a shared pointer.
    auto reader = std::make_shared<FileBodyReader>(frame);
    return [reader](char* buf, size_t cap) { return (*reader)(buf, cap); };
  };
  return stream;
}

}  // namespace ovra::commands
