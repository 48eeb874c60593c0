// Fuzzes the HTTP/1.1 wire format (base/http/http1.h), what a hostile server sends: the input is
// an answer as it would arrive on a connection. Its head is found and parsed, the framing chosen,
// and the rest decoded as a chunked body twice, whole and in pieces cut where the input's first
// byte says; both must come to the same data, the same end and the same error kind. The input
// also goes out as the fields of a request head, which must never carry a line break of its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/http/http1.h"

namespace {

using namespace base::http;

struct Decoded {
  bool failed = false;
  const base::ErrorKind* kind = nullptr;
  std::string data;
  size_t taken = 0;
  bool done = false;
};

Decoded Decode(std::string_view in, size_t piece, uint64_t maxBody) {
  http1::ChunkDecoder d(maxBody);
  Decoded out;
  for (size_t at = 0; at < in.size() && !d.Done();) {
    std::string_view part = in.substr(at, piece);
    auto n = d.Feed(part, &out.data);
    if (!n) {
      out.failed = true;
      out.kind = n.error().kind;
      if (n.error().text.empty()) std::abort();
      return out;
    }
    if (*n > part.size() || (*n < part.size() && !d.Done())) std::abort();
    out.taken += *n;
    at += *n;
    if (*n == 0) break;
  }
  out.done = d.Done();
  if (d.Received() != out.data.size()) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = data[0] % 17 + 1;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string_view body = in;
  if (auto end = http1::FindHeadEnd(in); end && *end) {
    if (**end > in.size() || !in.substr(0, **end).ends_with("\r\n\r\n")) std::abort();
    if (auto head = http1::ParseHead(in.substr(0, **end))) {
      const http1::Framing framing = http1::FramingOf(*head, "GET");
      if (head->chunked && head->contentLength) std::abort();
      if (framing == http1::Framing::kChunked && (!head->chunked || head->http10)) std::abort();
      if (head->status < 100 || head->status > 999 || head->status == 101) std::abort();
      for (const auto& f : head->fields) {
        if (f.name.empty() || f.name.find_first_of(" \t\r\n:") != std::string::npos) std::abort();
        if (f.value.find_first_of("\r\n") != std::string::npos || f.value.find('\0') != std::string::npos) std::abort();
      }
      (void)http1::Reusable(*head, framing, in.size() - **end);
    }
    body = in.substr(**end);
  } else {
    (void)http1::ParseHead(in);
  }

  const uint64_t maxBody = data[0] & 0x80 ? 64 : UINT64_MAX;
  Decoded whole = Decode(body, body.size() + 1, maxBody);
  Decoded pieces = Decode(body, piece, maxBody);
  if (whole.failed != pieces.failed || whole.kind != pieces.kind || whole.done != pieces.done) std::abort();
  if (!whole.failed && (whole.data != pieces.data || whole.taken != pieces.taken)) std::abort();

  http1::RequestHead request{"GET", "/", "h", {{"X-In", std::string(in.substr(0, 200))}}, std::nullopt};
  if (auto written = http1::WriteRequestHead(request)) {
    size_t lines = 0;
    for (size_t at = written->find("\r\n"); at != std::string::npos; at = written->find("\r\n", at + 2)) ++lines;
    const size_t breaks = static_cast<size_t>(std::count(written->begin(), written->end(), '\n'));
    if (lines != 4 || breaks != 4) std::abort();
  }
  return 0;
}
