/*
 * Checks how `Client::Do` turns a request and a transport answer into a result, an error or
 * decoded output, with no network involved. Apart from one check on error kinds, the tests give
 * the client a pointer to a `FakeTransport`, put the wanted outcome in its `answer` field and then
 * call `Do`. Afterwards they look at the headers that reached the transport, at the returned
 * result or error, or at what the `Target` received. The transport keeps one request and one
 * answer, so a later call overwrites what an earlier one left in `last`.
 */
#include "sdk/rest/client.h"

#include <gtest/gtest.h>

namespace sdk::rest {
namespace {

// An answer without header fields.
base::http::Response Answer(int status, std::string body, bool complete) {
  // The fields are status, body, completeness and headers; a false `complete` stands for a body
  // cut short, as in the 502 row below.
  return base::http::Response{status, std::move(body), complete, {}};
}

// A transport that keeps the last request and answers with a canned response or error.
class FakeTransport : public base::http::Client {
 public:
  base::Result<base::http::Response> Do(const base::http::Request& request) override {
    last = request;
    return answer;
  }
  // Compares names exactly, so finding "X-Trace" also shows that a default given as "x-trace" was
  // sent in canonical form. Values keep their sending order, and an absent header gives an empty
  // vector.
  std::vector<std::string> Values(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& h : last.headers) {
      if (h.name == name) out.push_back(h.value);
    }
    return out;
  }
  // Stays default-constructed until `Do` runs, so an empty `url` here means that nothing was sent.
  base::http::Request last;
  base::Result<base::http::Response> answer = Answer(200, "{}", true);
};

using Strings = std::vector<std::string>;

TEST(ClientDo, DefaultHeadersAndContentDefaults) {
  FakeTransport t;
  Client client{&t, {{"x-trace", {"a", "b"}}, {"Accept", {"text/plain"}}, {"User-Agent", {"ua"}}}};

  auto plain = NewRequest("GET", "http://h/").Set("User-Agent", "mine");
  ASSERT_TRUE(client.Do(plain));
  EXPECT_EQ(t.Values("X-Trace"), (Strings{"a", "b"}));
  EXPECT_EQ(t.Values("User-Agent"), Strings{"mine"}) << "the request's own value stays, the default is not added";
  EXPECT_EQ(t.Values("Accept"), Strings{"text/plain"}) << "a default Accept counts as set";
  // Neither the request nor the defaults name a content type, so the client adds JSON even to a
  // GET without a body.
  EXPECT_EQ(t.Values("Content-Type"), Strings{"application/json"});

  // With no defaults the client supplies Accept itself, but it must leave alone the form
  // Content-Type that building the request has set.
  Client bare{&t, {}};
  auto form = NewRequest("POST", "http://h/").Field("a", "1");
  ASSERT_TRUE(bare.Do(form));
  EXPECT_EQ(t.Values("Accept"), Strings{"application/json"});
  EXPECT_EQ(t.Values("Content-Type"), Strings{"application/x-www-form-urlencoded"});
}

TEST(ClientDo, Outcomes) {
  struct Case {
    const char* name;
    base::Result<base::http::Response> answer;
    std::string error;    // empty: success
    int errorStatus = 0;  // non-zero: an ErrorResponse with this status
    std::string decoded;  // the JSON target's contents after success
  };
  // The undecodable row's body is 28 bytes long and ends inside a string, so byte 29 is one past
  // its end. The message gives that position without quoting the body, which keeps token text out
  // of errors. The nesting row sends 8 << 20 = 8388608 brackets.
  const Case kCases[] = {
      {"success decodes one value", Answer(201, " {\"a\":[1,\"x\"]}\n", true), "", 0, R"({"a":[1,"x"]})"},
      {"204 without body", Answer(204, "", true), "empty response body", 0, ""},
      {"white space only", Answer(200, " \r\n", true), "empty response body", 0, ""},
      {"undecodable success names the byte, not the bytes", Answer(200, "{\"access_token\":\"secret-part", true),
       "invalid JSON in the response body at byte 29", 0, ""},
      // A token answer of open brackets: refused at level 1001, nothing built.
      {"nesting past the limit", Answer(200, std::string(8 << 20, '['), true),
       "invalid JSON in the response body: arrays and objects nested deeper than 1000 levels", 0, ""},
      {"400 with an empty body", Answer(400, "", true), "Error response from server. Status code: 400; message: ", 400,
       ""},
      {"500 keeps the raw text", Answer(500, "<html>down</html>", true),
       "Error response from server. Status code: 500; message: <html>down</html>", 500, ""},
      {"non-success cut short", Answer(502, "par", false), "Error reading response: unexpected EOF", 0, ""},
      {"transport failure unchanged", base::Fail("POST \"http://h/\": connection refused"),
       "POST \"http://h/\": connection refused", 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeTransport t;
    t.answer = c.answer;
    Client client{&t, {}};
    // A marker value: a failed call must leave it in place, while a successful one replaces it.
    base::json::Value into = "untouched";
    auto req = NewRequest("POST", "http://h/");
    auto r = client.Do(req, Target::Into(into));
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().text();
      EXPECT_EQ(base::json::Write(into), c.decoded);
      continue;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), c.error);
    // Checked for each failing row, so the 204 and white-space rows must be recognised and the
    // other failures must not be.
    EXPECT_EQ(r.error().IsEmptyResponseBody(), c.error == "empty response body");
    const ErrorResponse* er = r.error().AsErrorResponse();
    // The 502 row has a non-success status but expects no ErrorResponse, because a body cut short
    // is reported as a read error.
    EXPECT_EQ(er != nullptr, c.errorStatus != 0);
    if (er) {
      EXPECT_EQ(er->StatusCode, c.errorStatus);
      EXPECT_EQ(er->Error(), c.error);
    }
    EXPECT_EQ(into, "untouched");
  }
}

// A complete first value is enough for success, even when text, another JSON value or bytes that
// are not UTF-8 follow it.
TEST(ClientDo, DecodesTheFirstValueAndIgnoresWhatFollows) {
  const struct {
    const char* body;
    const char* decoded;
  } cases[] = {
      {"{\"a\":1} trailing text", R"({"a":1})"},
      {"{\"a\":1}{\"b\":2}", R"({"a":1})"},
      {" [1,2]\n\n<html>", "[1,2]"},
      {"\"s\"\x01\xff", R"("s")"},
  };
  for (const auto& c : cases) {
    FakeTransport t;
    t.answer = Answer(200, c.body, true);
    Client client{&t, {}};
    base::json::Value into;
    auto req = NewRequest("GET", "http://h/");
    ASSERT_TRUE(client.Do(req, Target::Into(into))) << c.body;
    EXPECT_EQ(base::json::Write(into), c.decoded) << c.body;
  }
}

TEST(ClientDo, NonSuccessCarriesTheWholeAnswer) {
  FakeTransport t;
  t.answer = base::http::Response{429, R"({"errorCode":"BXNIM0000E"})", true, {{"Retry-After", "30"}}};
  Client client{&t, {}};
  auto req = NewRequest("POST", "http://h/");
  auto r = client.Do(req);
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().AsErrorResponse(), nullptr);
  const base::http::Response* answer = r.error().Response();
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->status, 429);
  EXPECT_EQ(answer->body, R"({"errorCode":"BXNIM0000E"})");
  ASSERT_EQ(answer->headers.size(), 1u);
  EXPECT_EQ(answer->headers[0].value, "30");

  // An incomplete answer still exposes its response through the error, so the status 503 is not
  // lost.
  t.answer = Answer(503, "cut", false);
  auto cut = client.Do(req);
  ASSERT_FALSE(cut);
  ASSERT_NE(cut.error().Response(), nullptr);
  EXPECT_EQ(cut.error().Response()->status, 503);

  // The transport failed before there was an answer, so the error has no response to point to.
  t.answer = base::Fail("connection refused");
  auto none = client.Do(req);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Response(), nullptr);
}

// The second error is made from the same constant through a plain `base::Error` and must not
// match, so callers have to test the kind and not compare messages.
TEST(ClientDo, EmptyBodyIsRecognisedByKindNotText) {
  EXPECT_TRUE(ErrEmptyResponseBody().IsEmptyResponseBody());
  EXPECT_FALSE(Error(base::Error(kErrEmptyResponseBody)).IsEmptyResponseBody());
}

TEST(ClientDo, TargetsOtherThanAValue) {
  FakeTransport t;
  // This body is not JSON, so success without a target and with a sink shows that neither path
  // parses it.
  t.answer = Answer(200, "not json at all", true);
  Client client{&t, {}};

  auto none = NewRequest("GET", "http://h/");
  auto r = client.Do(none);
  ASSERT_TRUE(r) << "no target: the body is not looked at";
  EXPECT_EQ(r->body, "not json at all");

  std::string sunk;
  auto sink = NewRequest("GET", "http://h/");
  ASSERT_TRUE(client.Do(sink, Target::Sink([&](std::string_view b) -> base::Result<> {
                          // The view does not own its bytes, so they are copied into `sunk` for
                          // the check after the call.
                          sunk = b;
                          return {};
                        })));
  EXPECT_EQ(sunk, "not json at all");
  auto failing = NewRequest("GET", "http://h/");
  auto sinkErr =
      client.Do(failing, Target::Sink([](std::string_view) -> base::Result<> { return base::Fail("disk full"); }));
  ASSERT_FALSE(sinkErr);
  EXPECT_EQ(sinkErr.error().text(), "disk full");

  t.answer = Answer(200, R"({"n":1})", true);
  auto decode = NewRequest("GET", "http://h/");
  // The callback gets the parsed value and can refuse it: {"n":1} has no "m", and the callback's
  // own error text comes back unchanged.
  auto decErr = client.Do(decode, Target::Decode([](const base::json::Value& v) -> base::Result<> {
                            return v.contains("m") ? base::Result<>() : base::Fail("no m");
                          }));
  ASSERT_FALSE(decErr);
  EXPECT_EQ(decErr.error().text(), "no m");
}

// "%zz" is not a valid percent escape, so the request cannot be built and `Do` must return that
// error without calling the transport.
TEST(ClientDo, BuildErrorSendsNothing) {
  FakeTransport t;
  Client client{&t, {}};
  auto req = NewRequest("GET", "http://h/%zz");
  auto r = client.Do(req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "parse \"http://h/%zz\": invalid URL escape \"%zz\"");
  EXPECT_TRUE(t.last.url.empty());
}

}  // namespace
}  // namespace sdk::rest
