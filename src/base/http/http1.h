// The HTTP/1.1 wire format of a client, as pure code: no socket, no clock, no allocation beyond
// what it returns. It reads the head of an answer, chooses how the body is framed, decodes a
// chunked body from bytes fed to it in any pieces, and writes request heads. The transports do
// the I/O and leave every framing decision to this file (transport_posix.cpp reads the bytes
// itself; transport_windows.cpp checks what WinHTTP hands over).
//
// It is strict where leniency lets one answer be read as another: a head with bare line feeds,
// folded or malformed fields, two Content-Length values, a length beside Transfer-Encoding, chunked
// framing on HTTP/1.0 and a chunk size that is not hexadecimal digits alone are errors, each with a
// kind of its own below, and bytes beyond the end of an answer are never read as the next one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/client.h"
#include "base/result.h"

namespace base::http::http1 {

// What is wrong with an answer's head. The texts say what, quoting the offending bytes.
inline constexpr ErrorKind kBadStatusLine{"malformed status line"};
inline constexpr ErrorKind kBareLineFeed{"line feed without a carriage return"};
inline constexpr ErrorKind kFoldedField{"folded header field"};
inline constexpr ErrorKind kBadField{"malformed header field"};  // no colon, a name not a token, a control byte
inline constexpr ErrorKind kBadContentLength{"malformed Content-Length"};
inline constexpr ErrorKind kDuplicateContentLength{"Content-Length given twice"};
inline constexpr ErrorKind kConflictingContentLength{"conflicting Content-Length values"};
inline constexpr ErrorKind kLengthBesideTransferEncoding{"Content-Length beside Transfer-Encoding"};
inline constexpr ErrorKind kTransferEncodingOnHttp10{"Transfer-Encoding on HTTP/1.0"};
inline constexpr ErrorKind kUnaskedUpgrade{"101 Switching Protocols not asked for"};
// What is wrong with a chunked body (ChunkDecoder).
inline constexpr ErrorKind kBadChunkSize{"malformed chunk size"};
inline constexpr ErrorKind kChunkSizeTooLong{"chunk size of too many digits"};
inline constexpr ErrorKind kBadChunkEnd{"no line break after a chunk"};
inline constexpr ErrorKind kFramingLineTooLong{"framing line too long"};
inline constexpr ErrorKind kBadTrailer{"malformed trailer field"};
inline constexpr ErrorKind kTrailerTooLong{"trailer too long"};
inline constexpr ErrorKind kBodyOverLimit{"body over the limit"};
// An answer read to the end of the stream, over TLS, whose end the server did not announce.
inline constexpr ErrorKind kNoCloseNotify{"TLS ended without close_notify"};

// The longest line of a chunked body's framing (a chunk size with its extensions), and the most
// the trailer fields after the last chunk may take.
inline constexpr size_t kMaxFramingLine = 64 << 10;
inline constexpr size_t kMaxTrailer = 64 << 10;

// Where the head in `buffered` (the bytes of a connection from the start of an answer) ends: the
// size of the head with its closing empty line ("\r\n\r\n"), or nothing while it has not all
// arrived. Errors: kBareLineFeed as soon as a line feed arrives without its carriage return
// (a head ended by bare line feeds would otherwise be awaited until the connection closes).
Result<std::optional<size_t>> FindHeadEnd(std::string_view buffered);

// How the body of an answer is delimited.
enum class Framing {
  kNone,        // no body: a HEAD answer, 1xx, 204, 304
  kLength,      // Head::contentLength bytes
  kChunked,     // chunked transfer coding: ChunkDecoder
  kUntilClose,  // the rest of the stream (over TLS up to close_notify: EndOfStream)
};

// The head of an answer.
struct Head {
  int status = 0;
  bool http10 = false;
  std::string reason;
  std::vector<Header> fields;  // in order, names as sent, values without the blanks around them
  std::optional<uint64_t> contentLength;
  // The last coding of Transfer-Encoding is chunked (the only framing it names); the codings
  // before it are not taken off: a client that asks for none gets none.
  bool chunked = false;
  bool transferEncoding = false;  // Transfer-Encoding is present
  // The connection ends with this answer: "Connection: close", HTTP/1.0 without keep-alive, or
  // Transfer-Encoding whose last coding is not chunked (the body runs to the end of the stream).
  // An answer without a length may end the connection too: Reusable tells, by the framing.
  bool close = false;

  // 1xx other than 101: an interim answer, followed by the real one on the same stream.
  bool Interim() const { return status >= 100 && status < 200 && status != 101; }
};

// Parses a head: the status line ("HTTP/1.x NNN reason"), then one field per line, lines ended
// by "\r\n". `text` may or may not carry the closing empty line. Errors, each with its kind above:
// a status line not of that form; a bare line feed or carriage return; a line that starts with a
// blank (the obsolete folding); a field line without a colon, a name that is not a token (a blank
// before the colon included), a value with a control byte (NUL included) other than a tab; a
// Content-Length not of decimal digits or beyond 2^64-1, given twice, or beside
// Transfer-Encoding; Transfer-Encoding on an HTTP/1.0 answer; 101 (no upgrade is ever asked for).
Result<Head> ParseHead(std::string_view text);

// The framing of `head`'s body, as the answer to a request of `method`: none for HEAD, 1xx, 204
// and 304; else chunked when the last coding is; else the rest of the stream when
// Transfer-Encoding names other codings, or when there is no Content-Length; else the length.
Framing FramingOf(const Head& head, std::string_view method);

// Whether the connection may carry another exchange after an answer with `head`, whose body
// (framed as `framing`) was read to its end, `surplus` bytes having been read past that end:
// never when the server closes it or the body ran to the end of the stream, and never with a byte
// left over, which would otherwise be taken as the start of the next answer (the next exchange
// opens a new connection instead).
bool Reusable(const Head& head, Framing framing, size_t surplus);

// The end of a stream read for a kUntilClose body: the whole body in clear; over TLS only when
// the server ended it with close_notify, else kNoCloseNotify (someone may have cut the stream).
Result<> EndOfStream(bool overTls, bool closeNotified);

// Decodes a chunked body fed in pieces as they arrive, in the manner of a state machine: chunk
// sizes in hexadecimal digits (at most 15), chunk extensions after ";" passed over, the data, the
// CRLF after it, the last chunk "0", trailer fields up to the empty line. Every line ends with
// CRLF. Trailer fields are checked as header fields and dropped.
class ChunkDecoder {
 public:
  // `maxBody`: the most body bytes taken; a chunk that would go beyond is kBodyOverLimit.
  explicit ChunkDecoder(uint64_t maxBody = UINT64_MAX) : maxBody_(maxBody) {}

  // Takes bytes from the front of `in`, appending the body's data to `out` (dropped when null):
  // how many it took, all of `in` unless the body ended first (Done), so that what is left over
  // lies beyond the answer. Errors, with the kinds above; after one, the decoder takes nothing.
  Result<size_t> Feed(std::string_view in, std::string* out);
  // The last chunk and the trailer have been read.
  bool Done() const { return state_ == State::kDone; }
  // Body bytes so far.
  uint64_t Received() const { return received_; }

 private:
  enum class State { kSize, kData, kDataEnd, kTrailer, kDone, kFailed };
  // A line of framing collected in line_ up to its CRLF; true once it is whole.
  Result<bool> TakeLine(std::string_view in, size_t& at, size_t limit, const base::Error& tooLong);
  Result<> SizeLine();

  uint64_t maxBody_;
  State state_ = State::kSize;
  std::string line_;
  uint64_t left_ = 0;  // of the current chunk's data
  uint64_t received_ = 0;
  size_t trailer_ = 0;  // bytes of trailer so far
};

// A request head as it goes on the wire.
struct RequestHead {
  std::string method;  // a token
  std::string target;  // origin form "/p?q", or the absolute URL through an http proxy
  std::string host;    // the Host field's value
  std::vector<Header> fields;
  std::optional<uint64_t> contentLength;  // sent after the fields when set
};

// "METHOD target HTTP/1.1", Host, the fields in order (an empty value as "Name:"), Content-Length,
// and the empty line. Errors: a method with a blank or control byte ("invalid method \"...\""),
// a field name that is empty or holds ":", CR or LF, or a value that holds CR or LF ("invalid
// header \"Name\"").
Result<std::string> WriteRequestHead(const RequestHead& head);

}  // namespace base::http::http1
