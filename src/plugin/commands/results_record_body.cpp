/*
 * Builds the JSON record with empty contents, cuts it where the base64 text belongs, and hands out
 * readers that fill the gap while sending. The pieces live in one shared Frame, while each reader
 * has its own position and encoder, so opening the stream again starts from the first byte.
 */
#include "plugin/commands/results_record_body.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/base64.h"
#include "base/json.h"
#include "plugin/commands/record_fields.h"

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

}  // namespace

base::http::BodyStream TestRecordBody(const TestRecordFields& fields, std::string_view bytes) {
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
  auto frame = std::make_shared<Frame>();
  frame->head = std::string(kHead);
  // kHead is 13 characters long, so the tail starts at the quote that closes the empty contents:
  // `","contents_type":...`.
  frame->tail = whole.substr(kHead.size());
  frame->bytes = bytes;

  base::http::BodyStream stream;
  // The sum must match what a reader produces, as it is fixed before anything is encoded.
  stream.size = frame->head.size() + base::base64::EncodedLength(bytes.size()) + frame->tail.size();
  stream.open = [frame]() -> base::http::BodyReader {
    enum class Part { Head, Contents, Tail, End };
    return [frame, part = Part::Head, pos = size_t{0}, encoder = base::base64::EncodingReader(frame->bytes)](
               char* buf, size_t cap) mutable -> base::Result<size_t> {
      size_t n = 0;
      // Copies as much of `text` as fits. With 10 bytes of room and 13 of text, `pos` stops at 10
      // and the next call resumes there; `part` moves on once the text is used up.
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
            // The loop condition guarantees room in `buf`, so zero means the encoder is finished,
            // not that the buffer is full.
            if (k == 0) part = Part::Tail;
            break;
          }
          case Part::Tail: copy(frame->tail, Part::End); break;
          case Part::End: break;
        }
      }
      // Less than `cap` comes back only once Part::End is reached; later calls return 0.
      return n;
    };
  };
  return stream;
}

}  // namespace ovra::commands
