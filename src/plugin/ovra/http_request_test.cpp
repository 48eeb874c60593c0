/*
 * Runs HTTPRequest over local sockets and checks it from three sides: the returned result, what
 * the server received, and the trace file. The fixture's handlers store the incoming request in
 * seen_ under mu_, while ctx_ points the trace into a temporary directory. Expected traces are put
 * together from the block helpers and mostly compared whole, so an extra or missing byte fails the
 * test. Header details are checked on the raw request bytes instead, and DecodeFirstObject is
 * tested directly, without a connection.
 */
#include "plugin/ovra/http_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "sdk/trace/logger.h"
#include "support/files.h"
#include "support/http_test_server.h"

namespace ovra {
namespace {

constexpr const char* kToken = "Bearer secret-token-123";

// The authorization line is a fixed mask rather than a parameter, so a whole-trace comparison
// fails as soon as any part of a token is printed. For a request without a body, callers pass
// "<nil>" as `body`.
std::string RequestBlock(const std::string& method, const std::string& url, const std::string& body) {
  return "\n****************** REQUEST **********************\n"
         "Method:  " +
         method +
         "\n"
         "Url:  " +
         url +
         "\n"
         "Body:  " +
         body +
         "\n"
         "Header.Authorization: *****\n"
         "Header.Content-Type:  application/json\n"
         "*************************************************\n\n";
}

// `notation` is the decoded body as the trace prints it, not the JSON received: "map[]" stands for
// an empty object, even when the server sent HTML.
std::string ResponseBlock(int status, const std::string& notation) {
  return "****************** RESPONSE **********************\n"
         "StatusCode:  " +
         std::to_string(status) +
         "\n"
         "Body:  " +
         notation +
         "\n"
         "*************************************************\n\n";
}

std::string ErrorBlock(const std::string& error) {
  return "****************** ERROR RESPONSE **********************\n"
         "Error: " +
         error +
         "\n"
         "********************************************************\n";
}

struct Seen {
  std::string method, body, authorization, contentType, contentLength;
  bool hasAuthorization = false;
};

class HTTPRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using support::TestHttpRequest;
    using support::TestHttpResponse;
    // The values are listed in the order of Seen's members. The first five are all strings, so a
    // swapped pair would still compile and only show up as failing expectations.
    auto record = [this](const TestHttpRequest& req) {
      std::lock_guard<std::mutex> lock(mu_);
      seen_ = {req.method,
               req.body,
               req.Header("Authorization"),
               req.Header("Content-Type"),
               req.Header("Content-Length"),
               req.HasHeader("Authorization")};
    };
    server_.Handle("POST", "/ok", [record](const TestHttpRequest& req, TestHttpResponse& res) {
      record(req);
      // The text after the closing brace makes the answer invalid as a whole document, so the test
      // passes only if decoding stops after the first value.
      res.SetContent(R"({"ok":true,"n":1000000} trailing garbage)", "application/json");
    });
    server_.Handle("GET", "/empty201", [record](const TestHttpRequest& req, TestHttpResponse& res) {
      record(req);
      res.status = 201;
    });
    server_.Handle("GET", "/array500", [record](const TestHttpRequest& req, TestHttpResponse& res) {
      record(req);
      res.status = 500;
      res.SetContent("[1,2,3]", "application/json");
    });
    // Unlike the other handlers this one records nothing, so seen() keeps describing the request
    // before it.
    server_.Handle("GET", "/html", [](const TestHttpRequest&, TestHttpResponse& res) {
      res.status = 502;
      res.SetContent("<html>bad gateway</html>", "text/html");
    });
    server_.Start();
    ctx_.ContextTrace = dir_.str() + "/trace.log";
  }
  // HTTPRequest installs its printer process-wide. Resetting it here, before the fixture's members
  // are destroyed, keeps the next test from inheriting a printer for this test's file and drops
  // the logger's hold on it before dir_ is removed.
  void TearDown() override { sdk::trace::Logger() = std::make_shared<sdk::trace::NullLogger>(); }

  std::string Trace() const { return support::ReadFile(ctx_.ContextTrace); }
  // Returns a copy taken under the lock, so a test can inspect it while the server is still
  // running.
  Seen seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

  support::TempDir dir_;
  Context ctx_;
  std::mutex mu_;
  Seen seen_;
  support::TestHttpServer server_;  // after what its handlers use: stopped before they go
  // Declared after the server: destroyed first, so no kept-alive connection delays its stop.
  std::unique_ptr<base::http::Client> client_ = base::http::NewClient();
};

TEST_F(HTTPRequestTest, PostWithBodyWritesBothBlocksAndHidesTheToken) {
  std::string url = server_.URL("/ok");
  auto [status, body, err, retryAfter] =
      HTTPRequest(ctx_, "POST", url, kToken, std::string(R"({"a":"<b>"})"), *client_);
  EXPECT_EQ(retryAfter, "");
  ASSERT_FALSE(err) << err->text;
  EXPECT_EQ(status, 200);
  // The first value only; numbers are doubles.
  EXPECT_EQ(body, (base::json::Value{{"ok", true}, {"n", 1e6}}));
  EXPECT_TRUE(body["n"].is_number_float());
  // The keys appear as n, ok although the server sent ok first, and 1000000 appears as 1e+06
  // because it was decoded to a double.
  EXPECT_EQ(Trace(), RequestBlock("POST", url, R"({"a":"<b>"})") + ResponseBlock(200, "map[n:1e+06 ok:true]"));
  EXPECT_EQ(Trace().find("secret-token"), std::string::npos);
  Seen s = seen();
  EXPECT_EQ(s.authorization, kToken);
  EXPECT_EQ(s.contentType, "application/json");
  EXPECT_EQ(s.body, R"({"a":"<b>"})");
  // The process-wide printer is the one this request made.
  EXPECT_TRUE(sdk::trace::Logger()->Enabled());
}

// Covers an empty body, a JSON array and HTML. Statuses 500 and 502 still count as answers: Err
// stays empty and the status is passed on.
TEST_F(HTTPRequestTest, AnswersThatAreNotObjectsBecomeEmptyObjects) {
  struct Case {
    std::string path;
    int status;
  } cases[] = {{"/empty201", 201}, {"/array500", 500}, {"/html", 502}};
  for (const auto& c : cases) {
    // A trace file of its own for each request: the one before may still hold its file open, and
    // Windows removes an open file only once it is closed.
    ctx_.ContextTrace = dir_.str(c.path.substr(1) + ".log");
    std::string url = server_.URL(c.path);
    auto r = HTTPRequest(ctx_, "GET", url, kToken, {}, *client_);
    ASSERT_FALSE(r.Err) << c.path;
    EXPECT_EQ(r.StatusCode, c.status) << c.path;
    EXPECT_EQ(r.Body, base::json::Value::object()) << c.path;
    EXPECT_EQ(Trace(), RequestBlock("GET", url, "<nil>") + ResponseBlock(c.status, "map[]")) << c.path;
  }
  // A GET still declares the JSON content type and carries no body.
  EXPECT_EQ(seen().contentType, "application/json");
  // The last recorded request is the one to /array500, since /html does not record.
  EXPECT_EQ(seen().body, "");
}

TEST_F(HTTPRequestTest, HeadersOnTheWire) {
  struct Case {
    const char* method;
    const char* authorization;
    bool body;
    std::vector<std::string> present, absent;
  } cases[] = {
      // An empty value is still sent; a POST without body says its length is 0.
      {"POST",
       "",
       false,
       {"POST /x HTTP/1.1\r\n", "\r\nAuthorization:\r\n", "\r\nContent-Length: 0\r\n"},
       {"Expect:", "Accept:", "User-Agent:"}},
      {"GET",
       kToken,
       false,
       {"GET /x HTTP/1.1\r\n", "\r\nAuthorization: Bearer secret-token-123\r\n",
        "\r\nContent-Type: application/json\r\n"},
       {"Content-Length:", "Expect:"}},
      {"POST",
       kToken,
       true,
       {"\r\nContent-Length: 7\r\n", "\r\n\r\n{\"k\":1}"},
       {"Expect:", "Transfer-Encoding:", "Cookie:"}},
  };
  for (const auto& c : cases) {
    // A new capture, and so a new URL, for each case keeps one request's bytes from being matched
    // against another's expectations.
    support::RawCapture raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    base::http::Body body = c.body ? base::http::Body(std::string("{\"k\":1}")) : base::http::Body();
    auto r = HTTPRequest(ctx_, c.method, raw.URL("/x"), c.authorization, body, *client_);
    ASSERT_FALSE(r.Err) << r.Err->text;
    std::string wire = raw.Request();
    // Blanks around a header's value are no part of it: an empty value may be written "Name: ".
    for (size_t at; (at = wire.find(" \r\n")) != std::string::npos;) wire.erase(at, 1);
    // The leading "\r\n" in the header patterns ties a name to the start of its line, and the
    // trailing one ties the value to its end.
    for (const auto& p : c.present) EXPECT_NE(wire.find(p), std::string::npos) << p << " in\n" << wire;
    for (const auto& a : c.absent) EXPECT_EQ(wire.find(a), std::string::npos) << a << " in\n" << wire;
  }
}

TEST_F(HTTPRequestTest, StreamedBodyIsTracedAndSentWithTheSameBytes) {
  std::string payload;
  // Each piece is 9 bytes plus the digits of i, 268890 bytes in all. At no more than 777 bytes a
  // read, that takes at least 347 reads.
  for (int i = 0; i < 20000; ++i) payload += "{\"line\":" + std::to_string(i) + "}";
  int opened = 0;
  base::http::BodyStream stream;
  stream.size = payload.size();
  // Every open returns a reader with its own `pos` starting at 0, which is what lets the body be
  // read in full more than once.
  stream.open = [&payload, &opened] {
    ++opened;
    return [&payload, pos = size_t{0}](char* buf, size_t cap) mutable -> base::Result<size_t> {
      // Once `pos` reaches the payload's size, n is 0, which marks the end of the body.
      size_t n = std::min<size_t>({cap, payload.size() - pos, 777});  // odd piece sizes on purpose
      std::memcpy(buf, payload.data() + pos, n);
      pos += n;
      return n;
    };
  };
  std::string url = server_.URL("/ok");
  auto r = HTTPRequest(ctx_, "POST", url, kToken, stream, *client_);
  ASSERT_FALSE(r.Err) << r.Err->text;
  EXPECT_EQ(seen().body, payload);
  // The declared stream size travels as Content-Length.
  EXPECT_EQ(seen().contentLength, std::to_string(payload.size()));
  EXPECT_EQ(Trace(), RequestBlock("POST", url, payload) + ResponseBlock(200, "map[n:1e+06 ok:true]"));
  EXPECT_GE(opened, 2);  // once for the trace, once for the wire
}

TEST_F(HTTPRequestTest, NoResponseIsStatusZeroWithTheErrorBlock) {
  std::string url = support::ClosedPortURL() + "/x";
  auto r = HTTPRequest(ctx_, "POST", url, kToken, std::string("{}"));
  ASSERT_TRUE(r.Err);
  EXPECT_EQ(r.StatusCode, 0);
  // Null here, whereas an answer without a usable object gives an empty object: the two cases stay
  // distinguishable.
  EXPECT_TRUE(r.Body.is_null());
  EXPECT_NE(r.Err->text.find(url), std::string::npos) << r.Err->text;
  EXPECT_EQ(Trace(), RequestBlock("POST", url, "{}") + ErrorBlock(r.Err->text));
}

TEST_F(HTTPRequestTest, RequestsThatCannotBeBuiltComeBackAsErrors) {
  struct Case {
    const char* url;
    const char* expect;  // part of the error text
  } cases[] = {
      {"http://exa mple.com/", "invalid character \" \" in host name"},
      {"http://host:port/", "invalid port"},
      {"::no-scheme", "missing protocol scheme"},
      {"ftp://127.0.0.1/x", "unsupported protocol scheme \"ftp\""},
      {"", "unsupported protocol scheme \"\""},
      {"http:///path-only", "no Host in request URL"},
  };
  for (const auto& c : cases) {
    auto r = HTTPRequest(ctx_, "GET", c.url, kToken);
    ASSERT_TRUE(r.Err) << c.url;
    EXPECT_EQ(r.StatusCode, 0) << c.url;
    EXPECT_NE(r.Err->text.find(c.expect), std::string::npos) << c.url << ": " << r.Err->text;
    // Searched for rather than compared whole, because all the cases share one trace path.
    EXPECT_NE(Trace().find(ErrorBlock(r.Err->text)), std::string::npos) << c.url;
  }
}

// The object holding 2000 nested arrays is well-formed yet expected to come back empty, so nesting
// depth is limited. The 8 MiB of open brackets checks that extreme depth ends in an empty object
// too, not in an exhausted stack.
TEST(DecodeFirstObject, TakesTheFirstValueOnly) {
  struct Case {
    std::string text;
    base::json::Value want;
  } cases[] = {
      {R"({"a":1}{"b":2})", {{"a", 1.0}}},
      {R"(  {"a":[1,{"b":2}]} xyz)", {{"a", {1.0, {{"b", 2.0}}}}}},
      {"", base::json::Value::object()},
      {"null", base::json::Value::object()},
      {"\"text\"", base::json::Value::object()},
      {"{\"a\":", base::json::Value::object()},
      {std::string(2000, '[') + std::string(2000, ']'), base::json::Value::object()},
      {"{\"a\":" + std::string(2000, '[') + std::string(2000, ']') + "}", base::json::Value::object()},
      {std::string(8 << 20, '['), base::json::Value::object()},
  };
  // Only the first 40 characters are printed, as one case is 8 MiB long.
  for (const auto& c : cases) EXPECT_EQ(DecodeFirstObject(c.text), c.want) << c.text.substr(0, 40);
}

}  // namespace
}  // namespace ovra
