#include "base/http/http1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base::http::http1 {
namespace {

using namespace std::string_literals;

std::string KindName(const base::Error& e) { return e.kind ? e.kind->name : "none"; }

TEST(HTTP1, HeadsAreParsedStrictly) {
  struct Case {
    std::string name, head;
    const ErrorKind* fails = nullptr;  // the error's kind; null: the head parses
    int status = 0;
    Framing framing = Framing::kNone;  // as the answer to a GET
    uint64_t length = 0;
    bool close = false;
  };
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::vector<Case> cases = {
      {"a length", ok + "Content-Length: 2\r\n", nullptr, 200, Framing::kLength, 2},
      {"the closing empty line may come along", ok + "Content-Length: 2\r\n\r\n", nullptr, 200, Framing::kLength, 2},
      {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 0\r\n", nullptr, 200, Framing::kLength, 0},
      {"the largest length", ok + "Content-Length: 18446744073709551615\r\n", nullptr, 200, Framing::kLength,
       UINT64_MAX},
      {"no length: to the end of the stream", ok + "Content-Type: text/plain\r\n", nullptr, 200, Framing::kUntilClose},
      {"HTTP/1.0 closes", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n", nullptr, 200, Framing::kLength, 1, true},
      {"HTTP/1.0 kept alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 1\r\n", nullptr, 200,
       Framing::kLength, 1, false},
      {"Connection options are a list", ok + "Connection: keep-alive, close\r\nContent-Length: 1\r\n", nullptr, 200,
       Framing::kLength, 1, true},
      {"\"closed\" is no close option", ok + "Connection: closed\r\nContent-Length: 1\r\n", nullptr, 200,
       Framing::kLength, 1, false},
      {"chunked", ok + "Transfer-Encoding: chunked\r\n", nullptr, 200, Framing::kChunked},
      {"chunked in any case", ok + "Transfer-Encoding: ChUnKeD\r\n", nullptr, 200, Framing::kChunked},
      {"chunked last of a list", ok + "Transfer-Encoding: gzip, chunked\r\n", nullptr, 200, Framing::kChunked},
      {"chunked last of two fields", ok + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", nullptr, 200,
       Framing::kChunked},
      {"xchunked is not chunked", ok + "Transfer-Encoding: xchunked\r\n", nullptr, 200, Framing::kUntilClose, 0, true},
      {"chunked not last", ok + "Transfer-Encoding: chunked, gzip\r\n", nullptr, 200, Framing::kUntilClose, 0, true},
      {"chunked then another field", ok + "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", nullptr, 200,
       Framing::kUntilClose, 0, true},
      {"100 Continue is interim", "HTTP/1.1 100 Continue\r\n", nullptr, 100, Framing::kNone},
      {"204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n", nullptr, 204, Framing::kNone, 5},
      {"304 has no body", "HTTP/1.1 304 Not Modified\r\n", nullptr, 304, Framing::kNone},
      {"obs-text in a value", ok + "X-Name: caf\xc3\xa9\tbar\r\nContent-Length: 0\r\n", nullptr, 200, Framing::kLength},

      {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", &kBadStatusLine},
      {"HTTP/2", "HTTP/2 200 OK\r\n", &kBadStatusLine},
      {"two-digit status", "HTTP/1.1 20 OK\r\n", &kBadStatusLine},
      {"no blank after the status", "HTTP/1.1 200OK\r\n", &kBadStatusLine},
      {"status below 100", "HTTP/1.1 099 Odd\r\n", &kBadStatusLine},
      {"NUL in the reason", "HTTP/1.1 200 O\0K\r\n"s, &kBadStatusLine},
      {"empty", "", &kBadStatusLine},
      {"a leading line feed (one byte too many before)", "\nHTTP/1.1 200 OK\r\n", &kBareLineFeed},
      {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n", &kBareLineFeed},
      {"one bare line feed among CRLFs", ok + "X-A: a\nContent-Length: 2\r\n", &kBareLineFeed},
      {"a bare carriage return", ok + "X-A: a\rContent-Length: 2\r\n", &kBadField},
      {"a folded field", ok + "X-A: a\r\n  b\r\n", &kFoldedField},
      {"a folded field after a tab", ok + "X-A: a\r\n\tb\r\n", &kFoldedField},
      {"NUL in a value", ok + "X-A: a\0b\r\n"s, &kBadField},
      {"a control byte in a value", ok + "X-A: a\x1b[31m\r\n", &kBadField},
      {"no colon", ok + "Garbage\r\n", &kBadField},
      {"a blank before the colon", ok + "Content-Length : 2\r\n", &kBadField},
      {"an empty name", ok + ": value\r\n", &kBadField},
      {"an empty line inside", ok + "X-A: a\r\n\r\nX-B: b\r\n", &kBadField},
      {"length not digits", ok + "Content-Length: abc\r\n", &kBadContentLength},
      {"length with a sign", ok + "Content-Length: +2\r\n", &kBadContentLength},
      {"negative length", ok + "Content-Length: -1\r\n", &kBadContentLength},
      {"empty length", ok + "Content-Length:\r\n", &kBadContentLength},
      {"length as a list", ok + "Content-Length: 2, 2\r\n", &kBadContentLength},
      {"length of 2^64+53", ok + "Content-Length: 18446744073709551669\r\n", &kBadContentLength},
      {"lengths that differ", ok + "Content-Length: 2\r\nContent-Length: 20\r\n", &kConflictingContentLength},
      {"a length given twice", ok + "Content-Length: 2\r\ncontent-length: 2\r\n", &kDuplicateContentLength},
      {"a length beside chunked", ok + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n",
       &kLengthBesideTransferEncoding},
      {"chunked beside a length", ok + "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n",
       &kLengthBesideTransferEncoding},
      {"chunked on HTTP/1.0", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n", &kTransferEncodingOnHttp10},
      {"an upload no request asked for", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n", &kUnaskedUpgrade},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto head = ParseHead(c.head);
    if (c.fails) {
      ASSERT_FALSE(head) << "status " << head->status;
      EXPECT_EQ(head.error().kind, c.fails) << KindName(head.error()) << ": " << head.error().text;
      EXPECT_FALSE(head.error().text.empty());
      continue;
    }
    ASSERT_TRUE(head) << head.error().text;
    EXPECT_EQ(head->status, c.status);
    EXPECT_EQ(FramingOf(*head, "GET"), c.framing);
    if (c.framing == Framing::kLength || c.length > 0) {
      ASSERT_TRUE(head->contentLength);
      EXPECT_EQ(*head->contentLength, c.length);
    }
    EXPECT_EQ(head->close, c.close);
    EXPECT_EQ(head->Interim(), c.status / 100 == 1);
  }
}

TEST(HTTP1, HeadFieldsKeepTheirOrderAndSpelling) {
  auto head = ParseHead("HTTP/1.1 429 Too Many\r\nRetry-After:  30 \r\nX-Trace: a\r\nx-trace:b\r\nX-Empty:\r\n");
  ASSERT_TRUE(head) << head.error().text;
  EXPECT_EQ(head->reason, "Too Many");
  ASSERT_EQ(head->fields.size(), 4u);
  EXPECT_EQ(head->fields[0].name, "Retry-After");
  EXPECT_EQ(head->fields[0].value, "30");
  EXPECT_EQ(head->fields[2].name, "x-trace");
  EXPECT_EQ(head->fields[2].value, "b");
  EXPECT_EQ(head->fields[3].value, "");
  // A HEAD answer announces the length of a body it does not carry.
  auto headAnswer = ParseHead("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n");
  ASSERT_TRUE(headAnswer);
  EXPECT_EQ(FramingOf(*headAnswer, "HEAD"), Framing::kNone);
  EXPECT_EQ(FramingOf(*headAnswer, "POST"), Framing::kLength);
}

TEST(HTTP1, TheHeadEndsAtItsEmptyLineAndNeverAtBareLineFeeds) {
  struct Case {
    std::string name, buffered;
    std::optional<size_t> end;
    bool bareLineFeed = false;
  } cases[] = {
      {"nothing yet", "", std::nullopt},
      {"part of a head", "HTTP/1.1 200 OK\r\nContent-Len", std::nullopt},
      {"one line break short", "HTTP/1.1 200 OK\r\nA: b\r\n\r", std::nullopt},
      {"a whole head", "HTTP/1.1 200 OK\r\nA: b\r\n\r\n", 25},
      {"a head and its body", "HTTP/1.1 200 OK\r\n\r\n{}HTTP/1.1 200 OK\r\n\r\n", 19},
      {"bare line feeds", "HTTP/1.1 200 OK\n\n", std::nullopt, true},
      {"a bare line feed in front", "\nHTTP/1.1 200 OK\r\n\r\n", std::nullopt, true},
      {"a bare line feed before the end", "HTTP/1.1 200 OK\r\nA: b\n\r\n", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto end = FindHeadEnd(c.buffered);
    if (c.bareLineFeed) {
      ASSERT_FALSE(end);
      EXPECT_TRUE(end.error().Is(kBareLineFeed)) << end.error().text;
      continue;
    }
    ASSERT_TRUE(end) << end.error().text;
    EXPECT_EQ(*end, c.end);
  }
}

// A chunked body decoded whole, and again fed one byte at a time, which must come to the same.
struct Decoded {
  Result<size_t> taken;
  std::string data;
  bool done = false;
};

Decoded DecodeWhole(std::string_view in, uint64_t maxBody) {
  ChunkDecoder d(maxBody);
  Decoded out{0, {}};
  out.taken = d.Feed(in, &out.data);
  out.done = d.Done();
  return out;
}

Decoded DecodeByteByByte(std::string_view in, uint64_t maxBody) {
  ChunkDecoder d(maxBody);
  Decoded out{0, {}};
  size_t taken = 0;
  for (size_t i = 0; i < in.size() && !d.Done(); ++i) {
    auto n = d.Feed(in.substr(i, 1), &out.data);
    if (!n) {
      out.taken = n;
      return out;
    }
    taken += *n;
  }
  out.taken = taken;
  out.done = d.Done();
  return out;
}

TEST(HTTP1, ChunkedBodiesAreDecodedFromAnyPieces) {
  struct Case {
    std::string name, in;
    const ErrorKind* fails = nullptr;
    std::string data = "";
    bool done = true;
    size_t surplus = 0;  // bytes left after the end of the body
    uint64_t maxBody = UINT64_MAX;
  };
  const std::string end = "0\r\n\r\n";
  std::string manyTrailerLines;  // each line well within the limit, all of them beyond
  for (int i = 0; i < 12; ++i)
    manyTrailerLines += "X-" + std::to_string(i) + ": " + std::string(kMaxTrailer / 10, 'v') + "\r\n";
  const std::vector<Case> cases = {
      {"one chunk", "5\r\nhello\r\n" + end, nullptr, "hello"},
      {"two chunks", "3\r\nhel\r\n2\r\nlo\r\n" + end, nullptr, "hello"},
      {"upper-case digits", "A\r\n0123456789\r\n" + end, nullptr, "0123456789"},
      {"leading zeros", "0005\r\nhello\r\n" + end, nullptr, "hello"},
      {"an extension", "5;name=\"v;x\"\r\nhello\r\n0;last\r\n\r\n", nullptr, "hello"},
      {"blanks before an extension", "5 \t;x\r\nhello\r\n" + end, nullptr, "hello"},
      {"trailer fields", "5\r\nhello\r\n0\r\nX-Sum: 1\r\nX-Other: 2\r\n\r\n", nullptr, "hello"},
      {"an empty body", end, nullptr, ""},
      {"bytes after the end stay", "2\r\n{}\r\n" + end + "HTTP/1.1 200 OK\r\n\r\n", nullptr, "{}", true, 19},
      {"the limit exactly", "5\r\nhello\r\n" + end, nullptr, "hello", true, 0, 5},
      {"no last chunk yet", "5\r\nhello\r\n", nullptr, "hello", false},
      {"cut in the data", "ffff\r\nhello", nullptr, "hello", false},

      {"0x35 is no size", "0x35\r\n" + std::string(53, 'a') + "\r\n" + end, &kBadChunkSize},
      {"not hex", "zz\r\n{}\r\n" + end, &kBadChunkSize},
      {"no digits", "\r\nhello\r\n", &kBadChunkSize},
      {"a sign", "-5\r\nhello\r\n", &kBadChunkSize},
      {"a blank after the digits", "5 \r\nhello\r\n" + end, &kBadChunkSize},
      {"a control byte in an extension", "5;a\0b\r\nhello\r\n"s + end, &kBadChunkSize},
      {"16 digits", "0000000000000005\r\nhello\r\n" + end, &kChunkSizeTooLong},
      {"bare line feeds", "5\nhello\n0\n\n", &kBareLineFeed},
      {"a bare carriage return", "5\rX\nhello\r\n", &kBareLineFeed},
      {"data longer than its size", "5\r\nhello!\r\n" + end, &kBadChunkEnd, "hello"},
      {"data shorter than its size", "6\r\nhello\r\n" + end, &kBadChunkEnd, "hello\r"},
      {"a framing line of 64 KiB", "5;" + std::string(kMaxFramingLine, 'x') + "\r\n", &kFramingLineTooLong},
      {"a folded trailer", "0\r\nX-A: 1\r\n 2\r\n\r\n", &kBadTrailer},
      {"NUL in a trailer", "0\r\nX-A: 1\0\r\n\r\n"s, &kBadTrailer},
      {"a trailer line without a colon", "0\r\ngarbage\r\n\r\n", &kBadTrailer},
      {"a trailer over 64 KiB", "0\r\n" + manyTrailerLines + "\r\n", &kTrailerTooLong},
      {"a chunk over the limit", "5\r\nhello\r\n" + end, &kBodyOverLimit, "", true, 0, 4},
      {"chunks over the limit together", "3\r\nhel\r\n3\r\nlo!\r\n" + end, &kBodyOverLimit, "hel", true, 0, 5},
  };
  for (const Case& c : cases) {
    for (bool byByte : {false, true}) {
      SCOPED_TRACE(c.name + (byByte ? " (byte by byte)" : " (whole)"));
      Decoded d = byByte ? DecodeByteByByte(c.in, c.maxBody) : DecodeWhole(c.in, c.maxBody);
      if (c.fails) {
        ASSERT_FALSE(d.taken) << "took " << *d.taken << ", data " << d.data;
        EXPECT_EQ(d.taken.error().kind, c.fails) << KindName(d.taken.error()) << ": " << d.taken.error().text;
      } else {
        ASSERT_TRUE(d.taken) << d.taken.error().text;
        EXPECT_EQ(*d.taken, c.in.size() - c.surplus);
        EXPECT_EQ(d.done, c.done);
      }
      EXPECT_EQ(d.data, c.data);
    }
  }
}

TEST(HTTP1, ChunkErrorsNameWhatBroke) {
  auto text = [](std::string_view in) {
    ChunkDecoder d;
    auto r = d.Feed(in, nullptr);
    return r ? std::string("no error") : r.error().text;
  };
  EXPECT_EQ(text("zz\r\n"), "malformed chunk size \"zz\"");
  EXPECT_EQ(text("0x35\r\n"), "malformed chunk size \"0x35\"");
  EXPECT_EQ(text("0000000000000005\r\n"), "a chunk size of more than 15 digits");
  EXPECT_EQ(text("1\r\nab"), "no line break after a chunk");
  // A decoder that failed takes nothing more.
  ChunkDecoder d;
  ASSERT_FALSE(d.Feed("zz\r\n", nullptr));
  EXPECT_FALSE(d.Feed("5\r\nhello\r\n0\r\n\r\n", nullptr));
  EXPECT_FALSE(d.Done());
}

TEST(HTTP1, ConnectionsAreReusedOnlyAtAnAnswersExactEnd) {
  auto head = [](const std::string& text) {
    auto h = ParseHead(text);
    EXPECT_TRUE(h) << h.error().text;
    return h.value_or(Head{});
  };
  const Head length = head("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n");
  const Head closing = head("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n");
  const Head open = head("HTTP/1.1 200 OK\r\n");
  struct Case {
    const char* name;
    const Head& head;
    Framing framing;
    size_t surplus;
    bool want;
  } cases[] = {
      {"read to its end", length, Framing::kLength, 0, true},
      {"one byte beyond", length, Framing::kLength, 1, false},
      {"a glued answer beyond", length, Framing::kLength, 40, false},
      {"closed by the server", closing, Framing::kLength, 0, false},
      {"read to the end of the stream", open, Framing::kUntilClose, 0, false},
      {"a HEAD answer", open, Framing::kNone, 0, true},
  };
  for (const Case& c : cases) EXPECT_EQ(Reusable(c.head, c.framing, c.surplus), c.want) << c.name;
}

TEST(HTTP1, ABodyToTheEndOfATlsStreamNeedsCloseNotify) {
  EXPECT_TRUE(EndOfStream(false, false));
  EXPECT_TRUE(EndOfStream(true, true));
  auto cut = EndOfStream(true, false);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().Is(kNoCloseNotify));
  EXPECT_EQ(cut.error().text, "the connection closed without TLS's close_notify");
}

TEST(HTTP1, RequestHeadsAreWrittenOrRefused) {
  struct Case {
    std::string name;
    RequestHead head;
    std::string want;  // the head, or the error's text
    bool fails = false;
  } cases[] = {
      {"GET",
       {"GET", "/p?q=1", "svc:8443", {{"Authorization", "Bearer t"}, {"X-Empty", ""}}, std::nullopt},
       "GET /p?q=1 HTTP/1.1\r\nHost: svc:8443\r\nAuthorization: Bearer t\r\nX-Empty:\r\n\r\n"},
      {"POST with its length",
       {"POST", "http://svc/x", "svc", {{"Content-Type", "application/json"}}, 7},
       "POST http://svc/x HTTP/1.1\r\nHost: svc\r\nContent-Type: application/json\r\nContent-Length: 7\r\n\r\n"},
      {"an empty POST", {"POST", "/", "h", {}, 0}, "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n"},
      {"a blank in the method", {"GE T", "/", "h", {}, std::nullopt}, "invalid method \"GE T\"", true},
      {"a line break in the method", {"GET\r\nX:", "/", "h", {}, std::nullopt}, "invalid method \"GET\\r\\nX:\"", true},
      {"a line break in a value",
       {"GET", "/", "h", {{"X-A", "a\r\nInjected: 1"}}, std::nullopt},
       "invalid header \"X-A\"",
       true},
      {"a colon in a name", {"GET", "/", "h", {{"X:A", "a"}}, std::nullopt}, "invalid header \"X:A\"", true},
      {"an empty name", {"GET", "/", "h", {{"", "a"}}, std::nullopt}, "invalid header \"\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto head = WriteRequestHead(c.head);
    if (c.fails) {
      ASSERT_FALSE(head) << *head;
      EXPECT_EQ(head.error().text, c.want);
    } else {
      ASSERT_TRUE(head) << head.error().text;
      EXPECT_EQ(*head, c.want);
    }
  }
}

}  // namespace
}  // namespace base::http::http1
