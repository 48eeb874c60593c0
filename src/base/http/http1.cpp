#include "base/http/http1.h"

#include <algorithm>

#include "base/format.h"
#include "base/strings.h"

namespace base::http::http1 {

namespace {

// A field name's bytes (RFC 9110 token characters).
bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A byte that may not stand in a field value or a reason phrase: a control byte but the tab.
bool IsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

std::string_view TrimBlanks(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// The first 100 bytes of `s`, quoted, for an error text.
std::string Shown(std::string_view s) { return Quote(std::string(s.substr(0, 100))); }

// One field line (without its CRLF) checked and split, for the head and for trailers alike.
Result<Header> ParseField(std::string_view line, const ErrorKind& kind) {
  if (line.front() == ' ' || line.front() == '\t') return Fail("folded header line " + Shown(line), kFoldedField);
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return Fail("header line without a colon " + Shown(line), kind);
  std::string_view name = line.substr(0, colon);
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return IsTokenChar(c); }))
    return Fail("malformed header name " + Shown(name), kind);
  std::string_view value = line.substr(colon + 1);
  if (std::any_of(value.begin(), value.end(), [](char c) { return IsControl(c); }))
    return Fail("control byte in the value of " + Shown(name), kind);
  return Header{std::string(name), std::string(TrimBlanks(value))};
}

// The comma-separated elements of a field value, blanks around them dropped, empty ones passed
// over (RFC 9110 section 5.6.1).
std::vector<std::string_view> Elements(std::string_view value) {
  std::vector<std::string_view> out;
  for (std::string_view e : Split(value, ',')) {
    e = TrimBlanks(e);
    if (!e.empty()) out.push_back(e);
  }
  return out;
}

}  // namespace

namespace {

// The error for the line feed at `i` of `head`, which has no carriage return before it, naming
// up to 40 bytes before it.
Error BareLineFeed(std::string_view head, size_t i) {
  return Error(Format("a line feed without a carriage return in the answer's head after %q",
                      std::string(head.substr(i < 40 ? 0 : i - 40, std::min<size_t>(i, 40)))),
               kBareLineFeed);
}

}  // namespace

Result<std::optional<size_t>> FindHeadEnd(std::string_view buffered) {
  for (size_t i = 0; i < buffered.size(); ++i) {
    if (buffered[i] != '\n') continue;
    if (i == 0 || buffered[i - 1] != '\r') return std::unexpected(BareLineFeed(buffered, i));
    if (i >= 3 && buffered[i - 2] == '\n' && buffered[i - 3] == '\r') return std::optional<size_t>(i + 1);
  }
  return std::optional<size_t>();
}

Result<Head> ParseHead(std::string_view text) {
  if (text.ends_with("\r\n\r\n")) text.remove_suffix(2);
  Head head;
  std::vector<std::string_view> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  if (lines.empty()) lines.push_back({});
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return std::unexpected(BareLineFeed(text, i));
  }
  std::string_view statusLine = lines[0];
  if (statusLine.size() < 12 || !statusLine.starts_with("HTTP/1.") || statusLine[7] < '0' || statusLine[7] > '9' ||
      statusLine[8] != ' ' ||
      !std::all_of(statusLine.begin() + 9, statusLine.begin() + 12, [](char c) { return c >= '0' && c <= '9'; }) ||
      (statusLine.size() > 12 && statusLine[12] != ' ') ||
      std::any_of(statusLine.begin(), statusLine.end(), [](char c) { return IsControl(c); }))
    return Fail(Format("malformed status line %q", statusLine.substr(0, 100)), kBadStatusLine);
  head.http10 = statusLine[7] == '0';
  head.status = (statusLine[9] - '0') * 100 + (statusLine[10] - '0') * 10 + (statusLine[11] - '0');
  if (statusLine.size() > 13) head.reason = std::string(statusLine.substr(13));
  if (head.status < 100) return Fail(Format("malformed status line %q", statusLine.substr(0, 100)), kBadStatusLine);
  if (head.status == 101)
    return Fail("the server switched protocols (101), which no request asks for", kUnaskedUpgrade);

  bool keepAlive = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.empty()) return Fail("an empty line inside the answer's head", kBadField);
    if (line.find('\r') != std::string_view::npos)
      return Fail("a carriage return without a line feed in the answer's head", kBadField);
    auto field = ParseField(line, kBadField);
    if (!field) return std::unexpected(field.error());
    head.fields.push_back(std::move(*field));
  }
  for (const Header& h : head.fields) {
    if (AsciiEqualFold(h.name, "Content-Length")) {
      // Decimal digits alone, within 64 bits: 2^64+53 is no length at all.
      auto n = ParseWholeNumber(h.value);
      if (!n) return Fail(Format("malformed Content-Length %q", h.value.substr(0, 100)), kBadContentLength);
      if (head.contentLength && *head.contentLength != *n)
        return Fail("conflicting Content-Length fields", kConflictingContentLength);
      if (head.contentLength) return Fail("Content-Length given twice", kDuplicateContentLength);
      head.contentLength = *n;
    } else if (AsciiEqualFold(h.name, "Transfer-Encoding")) {
      head.transferEncoding = true;
      // Only the last coding frames the body; the field may come as several lines.
      std::vector<std::string_view> codings = Elements(h.value);
      if (!codings.empty()) {
        std::string_view last = codings.back();
        last = last.substr(0, last.find(';'));
        head.chunked = AsciiEqualFold(TrimBlanks(last), "chunked");
      } else {
        head.chunked = false;
      }
    } else if (AsciiEqualFold(h.name, "Connection")) {
      for (std::string_view option : Elements(h.value)) {
        if (AsciiEqualFold(option, "close")) head.close = true;
        if (AsciiEqualFold(option, "keep-alive")) keepAlive = true;
      }
    }
  }
  if (head.transferEncoding && head.http10)
    return Fail("Transfer-Encoding on an HTTP/1.0 answer, which has no such framing", kTransferEncodingOnHttp10);
  if (head.transferEncoding && head.contentLength)
    return Fail("Content-Length beside Transfer-Encoding", kLengthBesideTransferEncoding);
  if (head.http10 && !keepAlive) head.close = true;
  if (head.transferEncoding && !head.chunked) head.close = true;  // read to the end of the stream
  return head;
}

Framing FramingOf(const Head& head, std::string_view method) {
  if (method == "HEAD" || head.status < 200 || head.status == 204 || head.status == 304) return Framing::kNone;
  if (head.transferEncoding) return head.chunked ? Framing::kChunked : Framing::kUntilClose;
  if (head.contentLength) return Framing::kLength;
  return Framing::kUntilClose;
}

bool Reusable(const Head& head, Framing framing, size_t surplus) {
  return !head.close && framing != Framing::kUntilClose && surplus == 0;
}

Result<> EndOfStream(bool overTls, bool closeNotified) {
  if (overTls && !closeNotified) return Fail("the connection closed without TLS's close_notify", kNoCloseNotify);
  return {};
}

Result<bool> ChunkDecoder::TakeLine(std::string_view in, size_t& at, size_t limit, const Error& tooLong) {
  while (at < in.size()) {
    char c = in[at++];
    if (c == '\n') {
      if (line_.empty() || line_.back() != '\r')
        return Fail("a line feed without a carriage return in a chunked body's framing", kBareLineFeed);
      line_.pop_back();
      return true;
    }
    if (!line_.empty() && line_.back() == '\r')
      return Fail("a carriage return without a line feed in a chunked body's framing", kBareLineFeed);
    line_.push_back(c);
    if (line_.size() > limit + 1) return std::unexpected(tooLong);  // the +1: room for the CR
  }
  return false;
}

Result<> ChunkDecoder::SizeLine() {
  uint64_t size = 0;
  size_t digits = 0;
  for (char c : line_) {
    const std::optional<int> v = HexDigitValue(c);
    if (!v) break;
    if (++digits > 15) return Fail("a chunk size of more than 15 digits", kChunkSizeTooLong);
    size = size * 16 + static_cast<uint64_t>(*v);
  }
  // After the digits: nothing, or blanks and then extensions (";name=value"), passed over. "0x35"
  // is no size: hexadecimal digits alone.
  std::string_view rest = std::string_view(line_).substr(digits);
  const size_t ext = rest.find_first_not_of(" \t");
  const bool restOk = rest.empty() || (ext != std::string_view::npos && rest[ext] == ';');
  if (digits == 0 || !restOk || std::any_of(rest.begin(), rest.end(), [](char c) { return IsControl(c); }))
    return Fail(Format("malformed chunk size %q", line_.substr(0, 40)), kBadChunkSize);
  if (size > maxBody_ - received_)
    return Fail(Format("a chunk of %d bytes beyond the limit", static_cast<unsigned long long>(size)), kBodyOverLimit);
  left_ = size;
  return {};
}

Result<size_t> ChunkDecoder::Feed(std::string_view in, std::string* out) {
  if (state_ == State::kFailed) return Fail("the chunked body's framing broke earlier", kBadChunkSize);
  size_t at = 0;
  auto failed = [&](const Error& e) {
    state_ = State::kFailed;
    return std::unexpected(e);
  };
  static const Error kLineTooLong("a framing line longer than 64 KiB", kFramingLineTooLong);
  static const Error kTrailerOverLimit("a trailer longer than 64 KiB", kTrailerTooLong);
  while (at < in.size() && state_ != State::kDone) {
    switch (state_) {
      case State::kSize: {
        auto whole = TakeLine(in, at, kMaxFramingLine, kLineTooLong);
        if (!whole) return failed(whole.error());
        if (!*whole) break;
        if (auto s = SizeLine(); !s) return failed(s.error());
        line_.clear();
        state_ = left_ == 0 ? State::kTrailer : State::kData;
        break;
      }
      case State::kData: {
        size_t n = static_cast<size_t>(std::min<uint64_t>(left_, in.size() - at));
        if (out) out->append(in.data() + at, n);
        at += n;
        left_ -= n;
        received_ += n;
        if (left_ == 0) state_ = State::kDataEnd;
        break;
      }
      case State::kDataEnd: {
        // Exactly CRLF: anything else means the size did not tell where the chunk ends.
        line_.push_back(in[at++]);
        if (line_ == "\r") break;
        if (line_ != "\r\n") return failed(Error("no line break after a chunk", kBadChunkEnd));
        line_.clear();
        state_ = State::kSize;
        break;
      }
      case State::kTrailer: {
        const size_t start = at;
        auto whole = TakeLine(in, at, kMaxTrailer, kTrailerOverLimit);
        trailer_ += at - start;
        if (!whole) return failed(whole.error());
        if (trailer_ > kMaxTrailer) return failed(kTrailerOverLimit);
        if (!*whole) break;
        if (line_.empty()) {
          state_ = State::kDone;
          break;
        }
        if (auto f = ParseField(line_, kBadTrailer); !f) {
          Error e = f.error();
          e.kind = &kBadTrailer;
          e.text = "in the trailer: " + e.text;
          return failed(e);
        }
        line_.clear();
        break;
      }
      case State::kDone:
      case State::kFailed: break;
    }
  }
  return at;
}

Result<std::string> WriteRequestHead(const RequestHead& head) {
  for (char c : head.method)
    if (c <= ' ' || c >= 0x7f) return Fail(Format("invalid method %q", head.method));
  std::string out = head.method + " " + head.target + " HTTP/1.1\r\nHost: " + head.host + "\r\n";
  for (const Header& h : head.fields) {
    if (h.name.empty() || h.name.find_first_of(":\r\n") != std::string::npos ||
        h.value.find_first_of("\r\n") != std::string::npos)
      return Fail(Format("invalid header %q", h.name));
    // An empty value goes out as "Name:", nothing after the colon.
    out += h.value.empty() ? h.name + ":\r\n" : h.name + ": " + h.value + "\r\n";
  }
  if (head.contentLength) out += Format("Content-Length: %d\r\n", static_cast<unsigned long long>(*head.contentLength));
  out += "\r\n";
  return out;
}

}  // namespace base::http::http1
