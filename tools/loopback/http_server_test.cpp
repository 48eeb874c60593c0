// The loopback server's rules of the wire, spoken to in raw bytes: framing, the interim answer,
// requests it refuses, its limits, its port and its stop.
#include "loopback/http_server.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "loopback/socket.h"

namespace loopback {
namespace {

// A client connection that sends raw bytes and reads whatever comes back.
class RawClient {
 public:
  explicit RawClient(int port) : s_(net::Connect(port)) {}
  ~RawClient() {
    if (s_ != net::kNoSocket) net::Close(s_);
  }
  bool ok() const { return s_ != net::kNoSocket; }
  bool Send(std::string_view bytes) { return net::SendAll(s_, bytes); }
  // Everything the server sends until it closes the connection (or 20 s of silence).
  std::string UntilClosed() {
    std::string out;
    char buf[65536];
    for (long n; (n = net::Receive(s_, buf, sizeof buf, 20000)) > 0;) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  // At least `n` bytes (fewer when the server closes first).
  std::string Some(size_t n) {
    std::string out;
    char buf[4096];
    // Asks for no more than is still missing, so bytes beyond `n` stay in the socket for the next
    // call.
    while (out.size() < n) {
      long got = net::Receive(s_, buf, std::min(sizeof buf, n - out.size()), 20000);
      if (got <= 0) break;
      out.append(buf, static_cast<size_t>(got));
    }
    return out;
  }

 private:
  net::Socket s_;
};

// A server that echoes each request's body as "METHOD TARGET: BODY".
class EchoServer {
 public:
  explicit EchoServer(HttpServer::Limits limits = {}) : server_(limits) {
    // The pattern wants a leading slash, so "GET nowhere" finds no route and gets the 404 one case
    // below expects.
    server_.Handle("*", "/.*", [](const HttpRequest& req, HttpResponse& res) {
      res.SetContent(req.Line() + ": " + req.body, "text/plain");
    });
    auto bound = server_.Listen(0);
    // EXPECT, not ASSERT: the latter returns from its function, which a constructor does not
    // allow.
    EXPECT_TRUE(bound) << bound.error().text;
    server_.Start();
  }
  int port() const { return server_.port(); }
  HttpServer& server() { return server_; }

 private:
  HttpServer server_;
};

// The tests compare whole answers, so the order here has to follow ServeOne: the handler's
// headers, then Connection, then Content-Length.
std::string Answer(const std::string& body, bool close = false) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" + std::string(close ? "Connection: close\r\n" : "") +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// What refuse() writes while Limits::announceClose is on, byte for byte.
const std::string kBadRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The last request of each case makes the server close, by "Connection: close" or HTTP/1.0;
// otherwise UntilClosed would sit out the idle limit. In the first case the length 5 ends the body
// at "hello", and the GET right behind it has to survive in the buffer. In the second, the sizes 3
// and 10 are hex, for 3 and 16 bytes.
TEST(LoopbackHttpServerTest, ReadsBodiesByTheirFramingAndKeepsConnectionsAlive) {
  EchoServer server;
  struct Case {
    const char* name;
    std::string request;
    std::string answers;  // everything sent back until the server closed
  } cases[] = {
      {"a length, then a second request on the same connection",
       "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nhelloGET /b HTTP/1.1\r\nConnection: close\r\n\r\n",
       Answer("POST /a: hello") + Answer("GET /b: ", true)},
      {"chunks with an extension and a trailer",
       "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "3;name=x\r\nabc\r\n10\r\n0123456789abcdef\r\n0\r\nTrailer: t\r\n\r\n",
       Answer("POST /c: abc0123456789abcdef", true)},
      {"chunked framing wins over a length beside it",
       "POST /d HTTP/1.1\r\nContent-Length: 99\r\nTransfer-Encoding: Chunked\r\nConnection: close\r\n\r\n"
       "2\r\nok\r\n0\r\n\r\n",
       Answer("POST /d: ok", true)},
      {"HTTP/1.0 closes unless asked to keep alive", "GET /e HTTP/1.0\r\n\r\n", Answer("GET /e: ", true)},
      {"no route", "GET nowhere HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server.port());
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.Send(c.request));
    EXPECT_EQ(client.UntilClosed(), c.answers);
  }
}

TEST(LoopbackHttpServerTest, AnswersExpectContinueBeforeTheBodyIsSent) {
  EchoServer server;
  RawClient client(server.port());
  ASSERT_TRUE(client.ok());
  // The body is held back here: a server that waited for it before sending the interim answer
  // would leave both sides waiting.
  ASSERT_TRUE(client.Send("PUT /f HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\nConnection: close\r\n\r\n"));
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  ASSERT_EQ(client.Some(interim.size()), interim);
  ASSERT_TRUE(client.Send("data"));
  EXPECT_EQ(client.UntilClosed(), Answer("PUT /f: data", true));
}

// Each request that breaks a rule is answered 400 and its connection closed; the handler never
// sees it.
TEST(LoopbackHttpServerTest, RefusesBadRequestsAndHeadsOverTheLimits) {
  HttpServer::Limits limits;
  // "X-Long: " and 100 letters make 108 characters, over this limit.
  limits.headerLine = 100;
  limits.headerBytes = 1000;
  limits.headerCount = 5;
  // Also bounds the test's own time: the two cases that fall silent get their 400 after 200 ms
  // instead of the default 30 s.
  limits.read = std::chrono::milliseconds(200);  // a request begun, then silence
  EchoServer server(limits);
  std::string manyHeaders = "GET /g HTTP/1.1\r\n";
  // Six short headers break the count of 5 and no other limit.
  for (int i = 0; i < 6; ++i) manyHeaders += "X-" + std::to_string(i) + ": v\r\n";
  std::string bigHead = "GET /g HTTP/1.1\r\n";
  // Each line is exactly 100 characters ("X-0: " and 95 letters) and there are 5 of them, so
  // neither the line limit nor the count is what refuses this head.
  for (int i = 0; i < 5; ++i) bigHead += "X-" + std::to_string(i) + ": " + std::string(95, 'v') + "\r\n";
  // The request line takes 17 bytes and the headers 5 * 102 = 510; 600 more make 1127, over 1000
  // with no blank line seen.
  bigHead += std::string(600, 'y');  // past the total before the head has ended
  struct Case {
    const char* name;
    std::string request;
  } cases[] = {
      {"not a request line", "HELLO\r\n\r\n"},
      {"an unknown version", "GET / HTTP/2.0\r\n\r\n"},
      {"a blank in the target", "GET /a b HTTP/1.1\r\n\r\n"},
      {"a header line without a colon", "GET / HTTP/1.1\r\nNoColon\r\n\r\n"},
      {"blanks before the colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n"},
      {"a continuation line", "GET / HTTP/1.1\r\nX-A: a\r\n  b\r\n\r\n"},
      {"a length that is not a number", "POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\nhello"},
      {"two lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab"},
      {"an unknown transfer coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n"},
      {"a chunk size that is not hex", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n"},
      {"a chunk longer than its size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n"},
      {"a header line over the limit", "GET / HTTP/1.1\r\nX-Long: " + std::string(100, 'v') + "\r\n\r\n"},
      {"more headers than allowed", manyHeaders + "\r\n"},
      {"a head over the limit", bigHead},
      {"a head begun, then silence", "GET / HTTP/1.1\r\nHost: x"},
      {"a body begun, then silence", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server.port());
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.Send(c.request));
    // Comparing everything up to the close shows that one 400 came and no echo with it.
    EXPECT_EQ(client.UntilClosed(), kBadRequest);
  }
}

TEST(LoopbackHttpServerTest, StreamedBodiesArriveInOrderAndACutIsRefused) {
  HttpServer server;
  std::promise<std::string> received;
  server.HandleStream("POST", "/up", [&](const HttpRequest&, HttpResponse& res, const HttpServer::BodyReader& read) {
    std::string body;
    bool whole = read([&](std::string_view piece) {
      body.append(piece);
      return true;
    });
    // A promise takes one value and throws on a second, so the cut request further down must not
    // reach set_value.
    if (whole) received.set_value(body);
    res.SetContent(std::to_string(body.size()), "text/plain");
  });
  ASSERT_TRUE(server.Listen(0));
  server.Start();
  // 786449 bytes, 17 more than three full buffers, so the server needs at least four reads.
  std::string body(3 * kReadBuffer + 17, '\0');
  // The letters repeat every 26 bytes, and 262144 is no multiple of 26, so a full buffer lost or
  // repeated shifts the pattern and shows.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i * 7 % 26);
  RawClient client(server.port());
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE(client.Send("POST /up HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body));
  EXPECT_EQ(client.UntilClosed(), Answer(std::to_string(body.size()), true));
  // get() waits for the handler's thread to hand the body over. Comparing inside EXPECT_TRUE keeps
  // a mismatch from printing both bodies.
  EXPECT_TRUE(received.get_future().get() == body);

  RawClient bad(server.port());
  ASSERT_TRUE(bad.ok());
  // The 4 bytes arrive, but "XX" stands where the line break belongs. That fails without waiting
  // for a time limit, and the 400 replaces the answer the handler set.
  ASSERT_TRUE(bad.Send("POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcdXX"));
  EXPECT_EQ(bad.UntilClosed(), kBadRequest);
}

TEST(LoopbackHttpServerTest, APortInUseIsRefused) {
  EchoServer first;
  HttpServer second;
  // `first` lives to the end of the test, so its port is still being listened on.
  auto bound = second.Listen(first.port());
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().text, "Address already in use");
}

// A stop lets the request being answered finish; without a grace period it would be cut.
TEST(LoopbackHttpServerTest, StopWaitsForTheRequestBeingAnswered) {
  HttpServer server;
  std::promise<void> entered, release;
  server.Handle("GET", "/slow", [&](const HttpRequest&, HttpResponse& res) {
    // Tells the test that the handler is running, hence that the request already counts as busy
    // when Stop is called.
    entered.set_value();
    release.get_future().wait();
    res.SetContent("done", "text/plain");
  });
  ASSERT_TRUE(server.Listen(0));
  server.Start();
  RawClient client(server.port());
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE(client.Send("GET /slow HTTP/1.1\r\n\r\n"));
  entered.get_future().wait();
  // Stop blocks until the answer is written, which needs the release below, so it has to run on
  // another thread.
  std::thread stop([&] { server.Stop(std::chrono::minutes(1)); });
  release.set_value();
  // The answer has no "Connection: close", as the request did not ask for it; the connection ends
  // because the server is stopping.
  EXPECT_EQ(client.UntilClosed(), Answer("done"));
  stop.join();
}

}  // namespace
}  // namespace loopback
