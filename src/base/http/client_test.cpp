#include "base/http/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "base/http/exchange.h"
#include "base/platform/env.h"
#include "base/strings.h"
#include "support/http_test_server.h"
#include "support/socket.h"
#include "support/under_wine.h"

namespace base::http {
namespace {

// What a silent handler waits for: Open() by the test once the client has given up. Copies share
// the one latch, so a handler may hold it for as long as it runs; OpenAtEnd opens it however the
// test ends, before the server waits for its handlers.
class Latch {
 public:
  void Open() const {
    {
      std::lock_guard<std::mutex> lock(s_->mu);
      s_->open = true;
    }
    s_->cv.notify_all();
  }
  void Wait() const {
    std::unique_lock<std::mutex> lock(s_->mu);
    s_->cv.wait(lock, [this] { return s_->open; });
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
  };
  std::shared_ptr<State> s_ = std::make_shared<State>();
};
struct OpenAtEnd {
  Latch latch;
  ~OpenAtEnd() { latch.Open(); }
};

// One request as the server saw it. Recorder fills it by position, so the order of the fields must
// match the list in Wrap.
struct Hit {
  std::string host;  // the URL host name the request was made to
  std::string method, target, body, authorization, expect, accept;
  // Tells a missing header from one sent empty, which the string alone does not.
  bool hasAuthorization = false;
  // The client's end of the connection: two hits with the same port came over the same connection.
  int remotePort = 0;
};

// Records every request a TestHttpServer receives.
class Recorder {
 public:
  // The handler returned keeps a pointer to this Recorder, which must live as long as requests can
  // come in.
  support::TestHttpServer::Handler Wrap(std::string host, support::TestHttpServer::Handler inner) {
    return [this, host, inner](const support::TestHttpRequest& req, support::TestHttpResponse& res) {
      {
        // The lock covers the recording only. `inner` runs without it, so a slow handler does not
        // hold up hits() or other requests.
        std::lock_guard<std::mutex> lock(mu_);
        hits_.push_back({host, req.method, req.target, req.body, req.Header("Authorization"), req.Header("Expect"),
                         req.Header("Accept"), req.HasHeader("Authorization"), req.remotePort});
      }
      inner(req, res);
    };
  }
  // Returns a copy made under the lock; hits recorded later do not show up in it, so tests fetch
  // it again after each step.
  std::vector<Hit> hits() {
    std::lock_guard<std::mutex> lock(mu_);
    return hits_;
  }

 private:
  std::mutex mu_;
  std::vector<Hit> hits_;
};

// `to` goes out as given, so a relative target makes the client resolve it.
void Redirect(support::TestHttpResponse& res, int status, const std::string& to) {
  res.status = status;
  res.headers.push_back({"Location", to});
}

// Every request carries an Authorization header, so any test that records hits can see whether it
// was passed on.
Request Make(std::string method, std::string url, Body body = {}) {
  return Request{std::move(method),
                 std::move(url),
                 {{"Authorization", "Bearer tok"}, {"Content-Type", "application/json"}},
                 std::move(body)};
}

// A stream over `data` that counts how often it was opened.
BodyStream Stream(const std::string& data, std::atomic<int>& opened) {
  // Both arguments are held by reference and must outlive the body and its readers. Each open
  // makes a reader with its own position, starting at 0.
  return BodyStream{data.size(), [&data, &opened] {
                      ++opened;
                      return BodyReader([&data, pos = size_t{0}](char* buf, size_t cap) mutable -> Result<size_t> {
                        size_t n = std::min(cap, data.size() - pos);
                        std::memcpy(buf, data.data() + pos, n);
                        pos += n;
                        return n;
                      });
                    }};
}

// Follows a GET through a chain that leaves the first host and comes back, then a POST that stays
// and a POST that would leave.
TEST(HTTPClient, AuthorizationNeverFollowsARedirectToAnotherHost) {
  // 127.0.0.1 and localhost are the same server but two host names.
  support::TestHttpServer server("127.0.0.1");
  Recorder rec;
  // The port is the same, so requests to either name reach the handlers below and one Recorder
  // sees the whole chain.
  std::string other = "http://localhost:" + std::to_string(server.port());
  std::string self = "http://127.0.0.1:" + std::to_string(server.port());
  auto ok = [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.SetContent("{}", "application/json");
  };
  server.Handle("GET", "/away",
                rec.Wrap("127.0.0.1", [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
                  Redirect(res, 307, other + "/there");
                }));
  server.Handle("GET", "/there", rec.Wrap("?", [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    Redirect(res, 308, self + "/back");  // back to the first host: the header stays dropped
  }));
  server.Handle("GET", "/back", rec.Wrap("?", ok));
  server.Handle("POST", "/stay",
                rec.Wrap("127.0.0.1", [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
                  Redirect(res, 307, "/final");  // relative: same host
                }));
  server.Handle("POST", "/final", rec.Wrap("127.0.0.1", ok));
  server.Handle("POST", "/post-away",
                rec.Wrap("127.0.0.1", [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
                  Redirect(res, 308, other + "/final");
                }));
  server.Start();
  auto client = NewClient();

  auto away = client->Do(Make("GET", self + "/away"));
  ASSERT_TRUE(away) << away.error().text;
  EXPECT_EQ(away->status, 200);
  auto hits = rec.hits();
  // The three hits are /away, /there and /back. The header goes to the first alone: once dropped
  // it is not put back, although /back is on the first host again.
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].authorization, "Bearer tok");
  EXPECT_FALSE(hits[1].hasAuthorization);
  EXPECT_FALSE(hits[2].hasAuthorization);

  // 307 and 308 send the body again, on the same origin only.
  auto stay = client->Do(Make("POST", self + "/stay", std::string("{\"x\":1}")));
  ASSERT_TRUE(stay) << stay.error().text;
  hits = rec.hits();
  // Three hits from before plus /stay and /final, so the followed request is at index 4.
  ASSERT_EQ(hits.size(), 5u);
  EXPECT_EQ(hits[4].target, "/final");
  EXPECT_EQ(hits[4].authorization, "Bearer tok");
  EXPECT_EQ(hits[4].body, "{\"x\":1}");

  auto postAway = client->Do(Make("POST", self + "/post-away", std::string("{\"x\":1}")));
  ASSERT_FALSE(postAway);
  // The error names the place that was refused, not the URL asked for, because the exchange fails
  // on the location.
  EXPECT_EQ(postAway.error().text, "POST \"" + other + "/final\": refused a 308 redirect to another origin (" + other +
                                       "): it would send the request body there");
  EXPECT_EQ(rec.hits().size(), 6u);  // the redirecting request only
}

// Sends a streamed body through a 303, which drops it, and through a 307, which has to send it
// again from the start.
TEST(HTTPClient, SeeOtherTurnsAPostIntoAGetAndStreamsRestart) {
  support::TestHttpServer server;
  Recorder rec;
  server.Handle("POST", "/see-other", rec.Wrap("", [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    Redirect(res, 303, "/result");
  }));
  server.Handle("POST", "/temporary", rec.Wrap("", [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    Redirect(res, 307, "/sink");
  }));
  server.Handle("GET", "/result", rec.Wrap("", [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.SetContent("{\"done\":true}", "application/json");
  }));
  server.Handle("POST", "/sink", rec.Wrap("", [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.SetContent("{}", "application/json");
  }));
  server.Start();
  auto client = NewClient();
  std::string data(300000, 'd');
  std::atomic<int> opened{0};

  auto r = client->Do(Make("POST", server.URL("/see-other"), Stream(data, opened)));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->body, "{\"done\":true}");
  auto hits = rec.hits();
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[1].method, "GET");
  // The GET that follows a 303 must not carry the old body along.
  EXPECT_EQ(hits[1].body, "");

  // The counter starts over, so the passes of the first request do not count for the second.
  opened = 0;
  r = client->Do(Make("POST", server.URL("/temporary"), Stream(data, opened)));
  ASSERT_TRUE(r) << r.error().text;
  hits = rec.hits();
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[3].body, data);
  // One pass for /temporary and one for /sink. More are allowed, since a transport may open a
  // stream again.
  EXPECT_GE(opened.load(), 2);
  // libcurl's own headers are kept out.
  EXPECT_EQ(hits[3].expect, "");
  EXPECT_EQ(hits[3].accept, "");
}

TEST(HTTPClient, RedirectLoopStopsAfterTenRedirects) {
  support::TestHttpServer server;
  std::atomic<int> count{0};
  server.Handle("GET", R"(/loop/(\d+))", [&](const support::TestHttpRequest& req, support::TestHttpResponse& res) {
    ++count;
    // Each answer points one number further, so no URL repeats and only the count of redirects can
    // end the chain.
    Redirect(res, 302, "/loop/" + std::to_string(std::stoi(req.matches[1]) + 1));
  });
  server.Start();
  auto r = NewClient()->Do(Make("GET", server.URL("/loop/0")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "GET \"" + server.URL("/loop/11") + "\": stopped after 10 redirects");
  // /loop/0 to /loop/10 are eleven requests. The eleventh answer exceeds the limit, and /loop/11
  // appears in the error but is never requested.
  EXPECT_EQ(count.load(), 11);
}

// The final answer is a 429 on purpose: an error status is still a response, with its fields and
// body.
TEST(HTTPClient, AnswerCarriesTheFinalHeaderFields) {
  support::TestHttpServer server;
  server.Handle("GET", "/moved", [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    Redirect(res, 302, "/refused");
    res.headers.push_back({"X-Hop", "first"});
  });
  server.Handle("GET", "/refused", [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.status = 429;
    res.headers.push_back({"Retry-After", "30"});
    res.headers.push_back({"X-Trace", "a"});
    res.headers.push_back({"X-Trace", "b"});
    res.SetContent(R"({"errorCode":"E1"})", "application/json");
  });
  server.Start();
  auto r = NewClient()->Do(Make("GET", server.URL("/moved")));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->status, 429);
  // Collects the values in order of arrival, so a field sent twice gives two entries and a missing
  // one an empty list.
  auto values = [&](std::string_view name) {
    std::vector<std::string> out;
    for (const Header& h : r->headers)
      if (AsciiEqualFold(h.name, name)) out.push_back(h.value);
    return out;
  };
  EXPECT_EQ(values("Retry-After"), std::vector<std::string>{"30"});
  EXPECT_EQ(values("X-Trace"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(values("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_TRUE(values("X-Hop").empty()) << "a followed redirect's fields are not the answer's";
}

// Three requests through one client must arrive from one client port, which shows that the
// connection was used again.
TEST(HTTPClient, ConnectionIsKeptAliveBetweenRequests) {
  support::TestHttpServer server;
  Recorder rec;
  server.Handle("GET", "/k", rec.Wrap("", [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.SetContent("{}", "application/json");
  }));
  server.Start();
  auto client = NewClient();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client->Do(Make("GET", server.URL("/k"))));
  auto hits = rec.hits();
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].remotePort, hits[1].remotePort);
  EXPECT_EQ(hits[1].remotePort, hits[2].remotePort);
}

// A path in the caller's URL must reach the server unchanged, encoded dots included. Taking dot
// segments out belongs to resolving a relative Location.
TEST(HTTPClient, DotSegmentsInThePathAreSentAsGiven) {
  support::TestHttpServer server;
  Recorder rec;
  server.Handle("GET", "/.*", rec.Wrap("", [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.SetContent("{}", "application/json");
  }));
  server.Start();
  auto client = NewClient();
  const std::string paths[] = {"/a/b/../c", "/a/./b", "/a/%2E%2E/b", "/a/..", "/a/."};
  for (const std::string& path : paths) {
    auto r = client->Do(Make("GET", server.URL(path)));
    ASSERT_TRUE(r) << r.error().text;
  }
  auto hits = rec.hits();
  ASSERT_EQ(hits.size(), std::size(paths));
  // The requests run one after another, so hit i belongs to path i.
  for (size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i].target, paths[i]);
}

TEST(HTTPClient, TimeLimitCoversWaitingAndReadingTheBody) {
  support::TestHttpServer server;
  // The server stays silent until the client has given up, however long that takes.
  OpenAtEnd release;
  const Latch latch = release.latch;
  server.Handle("GET", "/silent", [latch](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    latch.Wait();
    res.SetContent("{}", "application/json");
  });
  server.Handle("GET", "/slow-body", [latch](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.headers.push_back({"Content-Type", "application/json"});
    res.stream = [latch](const std::function<bool(std::string_view)>& write) {
      write("{\"partial\":");
      latch.Wait();
    };
  });
  server.Start();
  Options options;
  options.timeout = std::chrono::milliseconds(300);
  auto client = NewClient(options);

  auto silent = client->Do(Make("GET", server.URL("/silent")));
  ASSERT_FALSE(silent);
  EXPECT_NE(silent.error().text.find("timed out"), std::string::npos) << silent.error().text;
  EXPECT_TRUE(silent.error().Is(kTimedOut)) << silent.error().text;

  // Headers arrived, the body did not: part of an answer is no answer, and a time-out.
  auto slow = client->Do(Make("GET", server.URL("/slow-body")));
  latch.Open();
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, &kTimedOut) << slow.error().text;
  EXPECT_TRUE(slow.error().text.starts_with("GET \"" + server.URL("/slow-body") + "\": answer cut short: "))
      << slow.error().text;
}

// An answer's head is bounded by the exchange's time limit and by rules::kMaxHead, however it
// arrives: a line at a time for ever, millions of short lines, one line of hundreds of MiB, or
// just over the cap. A head just under the cap is an answer.
TEST(HTTPClient, AnswerHeadIsBoundedByTheTimeLimitAndTheCap) {
  using namespace std::chrono_literals;
  const std::string status = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  const std::string end = "Content-Length: 2\r\n\r\n{}";
  std::atomic<bool> stop{false};
  const Latch ended;  // opened with `stop`
  using Write = std::function<bool(std::string_view)>;
  // The rest of a head held back until the test ends (or the client has gone): a head that cannot
  // be complete within the time limit, however fast the client reads the bytes before it.
  auto holdThenEnd = [ended](const Write& write, const std::string& rest) {
    ended.Wait();
    write(rest);
  };
  // `count` header lines of `length` bytes each (line break included; at least 5), in blocks;
  // with `held` the head's end only comes when the test ends.
  auto lines = [&](size_t count, size_t length, bool held = false) {
    return [&status, &end, &holdThenEnd, count, length, held](const Write& write) {
      std::string line = "X: " + std::string(length - 5, 'v') + "\r\n";
      std::string block;
      for (int i = 0; i < 1000; ++i) block += line;
      if (!write(status)) return;
      size_t left = count;
      for (; left >= 1000; left -= 1000)
        if (!write(block)) return;
      for (; left > 0; --left)
        if (!write(line)) return;
      if (held) {
        holdThenEnd(write, end);
      } else {
        write(end);
      }
    };
  };
  struct Case {
    std::string name;
    std::function<void(const Write&)> answer;
    std::string want;  // the error's reason; empty: an answer
    // Where wine differs: its WinHTTP reads the whole head before its size can be asked (millions
    // of lines take it minutes; of a line it keeps 1459 bytes and drops the rest unseen), so the
    // time limit is what ends these there. Their heads end only after the limit, so that it does
    // however fast wine reads: a whole head would be refused by the size check after arrival (the
    // lines), or taken with its long line cut (the 300 MiB line).
    std::string wantUnderWine = "";
  };
  const std::string timedOut = "timed out waiting for the answer: the exchange's limit of 3 s ran out";
  const std::string tooLong(rules::kHeadTooLong);
  const std::vector<Case> cases = {
      {"a header line every 0.2 s",
       [&](const Write& write) {
         if (!write(status)) return;
         for (int i = 0; !stop && write("X-Line-" + std::to_string(i) + ": x\r\n"); ++i)
           std::this_thread::sleep_for(200ms);
       },
       timedOut},
      {"3 million header lines", lines(3'000'000, 8, true), tooLong, timedOut},
      {"one header line of 300 MiB",
       [&](const Write& write) {
         const std::string chunk(1 << 20, 'a');
         if (!write(status) || !write("X-Big: ")) return;
         for (int i = 0; i < 300; ++i)
           if (!write(chunk)) return;
         holdThenEnd(write, "\r\n" + end);
       },
       tooLong, timedOut},
      {"just over the cap", lines(rules::kMaxHead / 100 + 200, 100), tooLong},
      {"just under the cap", lines(rules::kMaxHead / 100 - 200, 100), ""},
  };
  support::TestHttpServer server;
  // Held heads are let go before the server waits for its connections, however the test ends.
  struct StopAtEnd {
    std::atomic<bool>& stop;
    const Latch& ended;
    ~StopAtEnd() {
      stop = true;
      ended.Open();
    }
  } stopAtEnd{stop, ended};
  for (size_t i = 0; i < cases.size(); ++i) {
    server.Handle("GET", "/" + std::to_string(i),
                  [&cases, i](const support::TestHttpRequest&, support::TestHttpResponse& res) {
                    res.rawStream = cases[i].answer;
                  });
  }
  server.Start();
  Options options;
  options.timeout = 3s;
  auto client = NewClient(options);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string& want = support::UnderWine() && !c.wantUnderWine.empty() ? c.wantUnderWine : c.want;
    auto r = client->Do(Make("GET", server.URL("/" + std::to_string(i))));
    if (want.empty()) {
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(r->body, "{}");
      continue;
    }
    ASSERT_FALSE(r) << "status " << r->status;
    EXPECT_EQ(r.error().text, "GET \"" + server.URL("/" + std::to_string(i)) + "\": " + want);
  }
  stop = true;
}

// A body over the cap ends the exchange: nothing of it is handed on, so nothing of it is parsed.
TEST(HTTPClient, ResponseBodyOverTheCapIsAnError) {
  support::TestHttpServer server;
  server.Handle("GET", "/big", [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.SetContent(std::string(1 << 20, 'x'), "text/plain");
  });
  server.Handle("GET", "/big-chunked", [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.stream = [](const std::function<bool(std::string_view)>& write) {
      // Sixteen blocks of 64 KiB add up to the same 1 MiB as /big, written piece by piece instead
      // of as one content.
      for (int i = 0; i < 16 && write(std::string(1 << 16, 'x')); ++i) {}
    };
  });
  server.Handle("GET", "/fits", [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    // Exactly as long as the limit set below: a body of 1000 bytes still passes, so the cap itself
    // is allowed.
    res.SetContent(std::string(1000, 'x'), "text/plain");
  });
  server.Start();
  Options options;
  options.maxResponseBody = 1000;
  auto client = NewClient(options);
  for (const char* path : {"/big", "/big-chunked"}) {
    SCOPED_TRACE(path);
    auto r = client->Do(Make("GET", server.URL(path)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "GET \"" + server.URL(path) + "\": answer too large: more than 1000 bytes");
    // A retry would meet the same large answer, and the error has no kind for a caller to act on.
    EXPECT_EQ(r.error().kind, nullptr);
  }
  auto fits = client->Do(Make("GET", server.URL("/fits")));
  ASSERT_TRUE(fits) << fits.error().text;
  EXPECT_EQ(fits->body.size(), 1000u);
}

// An answer whose body breaks off is an error of its own kind, whatever its status and framing,
// so that no caller takes part of a body for a whole one. A redirect's body is dropped whole or
// not, and a HEAD answer or a 204 has none to miss.
std::string ChunkSize(size_t n) {
  // Chunk sizes are written in hex without a prefix, so 255 becomes "ff". The buffer has ample
  // room for the 16 digits of a 64-bit size.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%zx", n);
  return buf;
}

TEST(HTTPClient, AnswersCutShortAreErrors) {
  // Complete JSON by itself: a caller that was handed this part of the body would parse it without
  // noticing that the rest is missing.
  const std::string gate = R"({"decision_id":"d","contents":{"proceed":true}})";
  support::ScriptedServer shortLength({"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + gate});
  // The object sent has 13 bytes, the first number in the expected text. An error status does not
  // excuse a short body.
  support::ScriptedServer shortError({"HTTP/1.1 500 Oops\r\nContent-Length: 300\r\n\r\n{\"error\":\"x\"}"});
  support::ScriptedServer badChunk({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n"});
  // Announces 0xffff = 65535 bytes and sends only the gate.
  support::ScriptedServer shortChunk({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffff\r\n" + gate});
  // The one chunk is whole, but the chunk of size 0 that ends such a body never comes, so the end
  // cannot be known.
  support::ScriptedServer noLastChunk(
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + ChunkSize(gate.size()) + "\r\n" + gate + "\r\n"});
  support::ScriptedServer whole({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"});
  support::ScriptedServer noContent({"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n"});
  // Uses the address of `whole`, which has to be created first. Its body stops after 5 of 500
  // bytes, yet the redirect is to be followed.
  support::ScriptedServer cutRedirect(
      {"HTTP/1.1 302 Found\r\nLocation: " + whole.URL("/w") + "\r\nContent-Length: 500\r\n\r\nmoved"});
  struct Case {
    std::string name, method, url;
    std::string want;  // the reason after `METHOD "URL": `; "" for a whole answer
    bool exact;        // the same words on every transport (WinHTTP reads chunked framing itself)
  } cases[] = {
      {"shorter than its Content-Length", "POST", shortLength.URL("/g"),
       "answer cut short: " + std::to_string(gate.size()) + " of 1000 bytes", true},
      {"an error status cut short", "GET", shortError.URL("/e"), "answer cut short: 13 of 300 bytes", true},
      {"chunk size not hex", "GET", badChunk.URL("/c"),
       "answer cut short: 0 bytes of a chunked body: malformed chunk size \"zz\"", false},
      {"chunk cut short", "GET", shortChunk.URL("/c"),
       "answer cut short: " + std::to_string(gate.size()) + " bytes of a chunked body: the connection closed", false},
      {"no last chunk", "GET", noLastChunk.URL("/c"),
       "answer cut short: " + std::to_string(gate.size()) + " bytes of a chunked body: the connection closed", false},
      {"whole", "GET", whole.URL("/w"), "", true},
      {"no content", "POST", noContent.URL("/n"), "", true},
      {"HEAD", "HEAD", shortLength.URL("/h"), "", true},
      {"a redirect's body cut short", "GET", cutRedirect.URL("/r"), "", true},
  };
  auto client = NewClient();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Not yet under wine: its WinHTTP hands a chunked body that breaks off over as a whole one,
    // and the WinHTTP client does not see the chunked framing (a known gap).
    if (!c.exact && support::UnderWine()) continue;
    auto r = client->Do(Make(c.method, c.url));
    if (c.want.empty()) {
      EXPECT_TRUE(r) << r.error().text;
      continue;
    }
    ASSERT_FALSE(r) << r->status << " " << r->body;
    // The kind is checked besides the text, as callers decide by the kind.
    EXPECT_TRUE(r.error().Is(kCutShort)) << r.error().text;
    const std::string prefix = c.method + " \"" + c.url + "\": ";
    if (c.exact || !support::UnderWine()) {
      EXPECT_EQ(r.error().text, prefix + c.want);
    } else {
      EXPECT_TRUE(r.error().text.starts_with(prefix + "answer cut short: ")) << r.error().text;
    }
  }
}

// Answers that a lenient reader would take for other answers than the server meant: each is
// refused with what is wrong, or read by the framing that the last coding names. None of them is
// kNoStatusLine, which would let a request be sent again.
TEST(HTTPClient, AnswersThatBreakTheWireFormatAreRefused) {
  using namespace std::string_literals;
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string chunks = "5\r\nhello\r\n0\r\n\r\n";
  std::string continues;
  while (continues.size() <= rules::kMaxHead) continues += "HTTP/1.1 100 Continue\r\n\r\n";
  struct Case {
    std::string name, answer;
    std::string want;  // the reason after `GET "URL": `; empty: an answer with `body`
    const ErrorKind* kind = nullptr;
    std::string body = "";
    // Where WinHTTP under wine reads the bytes itself and hands over nothing of what is wrong (it
    // decodes the chunks, cuts a field value at a NUL, mends bare line feeds), what it makes of
    // the answer: the body of an answer, or after "!" the reason of the error.
    std::optional<std::string> underWine = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"xchunked is not chunked", ok + "Transfer-Encoding: xchunked\r\n\r\n" + chunks, "", nullptr, chunks},
      {"chunked not last", ok + "Transfer-Encoding: chunked, identity\r\n\r\n" + chunks, "", nullptr, chunks},
      {"chunked on HTTP/1.0", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks,
       "Transfer-Encoding on an HTTP/1.0 answer, which has no such framing"},
      {"a chunk size of 0x35",
       ok + "Transfer-Encoding: chunked\r\n\r\n0x35\r\n" + std::string(53, 'a') + "\r\n0\r\n\r\n",
       "answer cut short: 0 bytes of a chunked body: malformed chunk size \"0x35\"", &kCutShort, "",
       std::string(53, 'a')},
      {"NUL in a field", ok + "X-A: a\0b\r\nContent-Length: 2\r\n\r\n{}"s, "control byte in the value of \"X-A\"",
       nullptr, "", "{}"},
      {"a folded field", ok + "X-A: a\r\n b\r\nContent-Length: 2\r\n\r\n{}", "folded header line \" b\""},
      {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\n{}",
       "a line feed without a carriage return in the answer's head after \"HTTP/1.1 200 OK\"", nullptr, "", "{}"},
      {"lengths that differ", ok + "Content-Length: 2\r\nContent-Length: 20\r\n\r\n{}",
       "conflicting Content-Length fields"},
      {"a length given twice", ok + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", "Content-Length given twice"},
      {"a length of 2^64+53", ok + "Content-Length: 18446744073709551669\r\n\r\n{}",
       "malformed Content-Length \"18446744073709551669\""},
      {"a length beside chunked", ok + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks,
       "Content-Length beside Transfer-Encoding"},
      {"101 not asked for", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n",
       "the server switched protocols (101), which no request asks for"},
      {"100 Continue, then the answer", "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 2\r\n\r\n{}", "",
       nullptr, "{}", "!the server's answer is not valid HTTP"},
      {"interim answers beyond the cap of a head", continues + ok + "Content-Length: 2\r\n\r\n{}",
       std::string(rules::kHeadTooLong), nullptr, "", "!the server's answer is not valid HTTP"},
  };
  auto client = NewClient();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::ScriptedServer server({c.answer});
    auto r = client->Do(Make("GET", server.URL("/a")));
    if (c.underWine && support::UnderWine()) {
      if (c.underWine->starts_with("!")) {
        ASSERT_FALSE(r) << r->status << " " << r->body;
        EXPECT_EQ(r.error().text, "GET \"" + server.URL("/a") + "\": " + c.underWine->substr(1));
      } else {
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_EQ(r->body, *c.underWine);
      }
      continue;
    }
    if (c.want.empty()) {
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->body, c.body);
      continue;
    }
    ASSERT_FALSE(r) << r->status << " " << r->body;
    EXPECT_EQ(r.error().text, "GET \"" + server.URL("/a") + "\": " + c.want);
    EXPECT_EQ(r.error().kind, c.kind) << (r.error().kind ? r.error().kind->name : "none");
  }
}

// Bytes that arrive beyond the end of an answer are never read as the answer to the next request
// on that connection: the connection is closed, and the next request goes out on a new one, to be
// answered by the server itself.
TEST(HTTPClient, BytesBeyondAnAnswerAreNeverTheNextAnswer) {
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
  const std::string glued = R"({"decision_id":"d","contents":{"proceed":true}})";
  Recorder rec;
  support::TestHttpServer server;
  auto raw = [](std::string bytes) {
    return [bytes](const support::TestHttpRequest&, support::TestHttpResponse& res) {
      res.raw = {bytes};
      res.rawKeepsConnection = true;
    };
  };
  server.Handle("GET", "/glued",
                rec.Wrap("", raw(answer + "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(glued.size()) +
                                 "\r\n\r\n" + glued)));
  server.Handle("GET", "/stray-byte", rec.Wrap("", raw(answer + "\n")));
  server.Handle("GET", "/exact", rec.Wrap("", raw(answer)));
  server.Handle("POST", "/next", rec.Wrap("", [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.SetContent(R"({"proceed":false})", "application/json");
  }));
  server.Start();
  auto client = NewClient();
  for (const char* first : {"/glued", "/stray-byte", "/exact"}) {
    SCOPED_TRACE(first);
    auto a = client->Do(Make("GET", server.URL(first)));
    ASSERT_TRUE(a) << a.error().text;
    EXPECT_EQ(a->body, "{}");
    auto b = client->Do(Make("POST", server.URL("/next"), std::string("{}")));
    ASSERT_TRUE(b) << b.error().text;
    EXPECT_EQ(b->body, R"({"proceed":false})");
  }
  auto hits = rec.hits();
  ASSERT_EQ(hits.size(), 6u);
  EXPECT_NE(hits[0].remotePort, hits[1].remotePort) << "the glued answer's connection was used again";
  EXPECT_NE(hits[2].remotePort, hits[3].remotePort) << "the connection with a stray byte was used again";
  EXPECT_EQ(hits[4].remotePort, hits[5].remotePort) << "an answer that ends where it says keeps its connection";
}

TEST(HTTPClient, ProxyFromTheEnvironmentButNeverForLoopback) {
  support::TestHttpServer proxy;
  Recorder rec;
  proxy.Handle("GET", ".*", rec.Wrap("proxy", [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.SetContent("{\"via\":\"proxy\"}", "application/json");
  }));
  proxy.Start();
  support::TestHttpServer direct;
  direct.Handle("GET", "/d", [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.SetContent("{}", "application/json");
  });
  direct.Start();

  auto client = NewClient();
  Result<Response> viaProxy, loopback;
  {
    // HTTP_PROXY alone is set: no lower-case form, no NO_PROXY.
    std::string proxyURL = proxy.URL();
    platform::ScopedEnvReader env([&](std::string_view name) -> std::optional<std::string> {
      if (name == "HTTP_PROXY") return proxyURL;
      return std::nullopt;
    });
    // The name is never resolved: the proxy at 127.0.0.1 is asked for it.
    viaProxy = client->Do(Make("GET", "http://service.invalid/x?q=1"));
    loopback = client->Do(Make("GET", direct.URL("/d")));
  }

  ASSERT_TRUE(viaProxy) << viaProxy.error().text;
  EXPECT_EQ(viaProxy->body, "{\"via\":\"proxy\"}");
  ASSERT_TRUE(loopback) << loopback.error().text;
  EXPECT_EQ(loopback->body, "{}");
  auto hits = rec.hits();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].target, "http://service.invalid/x?q=1");
}

// What a test proxy is asked: the bytes up to the end of the head (or until the peer stops or
// sends nothing for 10 s).
std::string ReceiveHead(support::net::Socket s) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    long n = support::net::Receive(s, buf, sizeof buf, 10000);
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  return head;
}

// A proxy that takes one connection, keeps the head of what it is asked (whatever its form, which
// a parsing server might refuse), refuses the tunnel with 403 and closes.
class TunnelRefuser {
 public:
  TunnelRefuser() : listener_(support::net::ListenOnLoopback(port_)) {
    thread_ = std::thread([this] {
      support::net::Socket s = support::net::Accept(listener_, nullptr);
      const std::string head = ReceiveHead(s);
      support::net::SendAll(s, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      support::net::ShutDown(s);
      support::net::Close(s);
      head_.set_value(head);
    });
  }
  ~TunnelRefuser() {
    thread_.join();
    support::net::Close(listener_);
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string Head() { return head_.get_future().get(); }

 private:
  int port_ = 0;
  support::net::Socket listener_;
  std::promise<std::string> head_;
  std::thread thread_;
};

// The proxy opens a tunnel and sees nothing of the request but its target: the token, the body's
// type and the request's own fields go to the origin alone, through the tunnel.
TEST(HTTPClient, TheTunnelAskCarriesNoFieldOfTheRequest) {
  TunnelRefuser proxy;
  std::string proxyURL = proxy.URL();
  platform::ScopedEnvReader env([&](std::string_view name) -> std::optional<std::string> {
    if (name == "HTTPS_PROXY") return proxyURL;
    return std::nullopt;
  });
  auto r = NewClient()->Do(Make("POST", "https://service.invalid:8443/records", Body(std::string("{}"))));
  ASSERT_FALSE(r);
  std::string ask = AsciiLower(proxy.Head());
  EXPECT_TRUE(ask.starts_with("connect service.invalid:8443 http/1.1\r\n")) << ask;
  for (const char* field : {"authorization:", "bearer", "tok", "content-type:", "content-length: 2"})
    EXPECT_EQ(ask.find(field), std::string::npos) << field << " in " << ask;
}

// A proxy that demands Basic credentials of every CONNECT: it keeps each head it is asked, answers
// 407 to one without `want` as its Proxy-Authorization and 403 to one with it (a tunnel refused
// once the proxy knows who asks, so that no origin is needed), and closes.
class CredentialCheckingTunnel {
 public:
  explicit CredentialCheckingTunnel(std::string want)
      : want_(std::move(want)), listener_(support::net::ListenOnLoopback(port_)) {
    thread_ = std::thread([this] {
      for (;;) {
        support::net::Socket s = support::net::Accept(listener_, nullptr);
        if (s == support::net::kNoSocket) return;
        if (stop_) {
          support::net::Close(s);
          return;
        }
        const std::string head = ReceiveHead(s);
        const bool known =
            AsciiLower(head).find("\r\nproxy-authorization: " + AsciiLower(want_) + "\r\n") != std::string::npos;
        // Kept before the answer goes out: the client reads the answer and the test looks at the
        // heads at once, so a head kept afterwards may not be there yet.
        {
          std::lock_guard<std::mutex> lock(mu_);
          heads_.push_back(head);
        }
        support::net::SendAll(s, known ? "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                                       : "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                                         "realm=\"ovra\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        support::net::ShutDown(s);
        support::net::Close(s);
      }
    });
  }
  ~CredentialCheckingTunnel() {
    // A connection of its own wakes the accepting thread (a shut-down listener does not, under
    // wine), which then stops.
    stop_ = true;
    support::net::Close(support::net::Connect(port_));
    thread_.join();
    support::net::Close(listener_);
  }
  int port() const { return port_; }
  std::vector<std::string> Heads() {
    std::lock_guard<std::mutex> lock(mu_);
    return heads_;
  }

 private:
  std::string want_;
  std::atomic<bool> stop_{false};
  int port_ = 0;
  support::net::Socket listener_;
  std::mutex mu_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

// The user information of a proxy URL is the proxy's Basic credentials, sent from the first
// request on: in each request a plain http proxy forwards, and in the CONNECT of a tunnel, which
// carries them and nothing of the request. A password may be absent ("user:" is encoded) or hold
// escaped bytes ("pa%20ss" is "pa ss").
TEST(HTTPClient, ProxyCredentialsGoToTheProxy) {
  const std::string basic = "Basic dXNlcjpwYSBzcw==";  // user:pa ss
  support::TestHttpServer forwarding;
  Recorder rec;
  std::mutex mu;
  std::vector<std::string> sent;  // the Proxy-Authorization of each forwarded request
  forwarding.Handle("GET", ".*", [&](const support::TestHttpRequest& req, support::TestHttpResponse& res) {
    {
      std::lock_guard<std::mutex> lock(mu);
      sent.push_back(req.HasHeader("Proxy-Authorization") ? req.Header("Proxy-Authorization") : "(none)");
    }
    if (req.Header("Proxy-Authorization") != basic) {
      res.status = 407;
      res.headers.push_back({"Proxy-Authenticate", "Basic realm=\"ovra\""});
      res.SetContent("{}", "application/json");
      return;
    }
    res.SetContent("{\"via\":\"proxy\"}", "application/json");
  });
  forwarding.Start();
  const std::string at = "127.0.0.1:" + std::to_string(forwarding.port());
  struct Case {
    std::string proxy;
    int status;
    std::string sent;  // the Proxy-Authorization the proxy got
  } cases[] = {
      {"http://user:pa%20ss@" + at, 200, basic},
      {"http://user@" + at, 407, "Basic dXNlcjo="},
      {"http://" + at, 407, "(none)"},
  };
  auto client = NewClient();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy);
    platform::ScopedEnvReader env([&](std::string_view name) -> std::optional<std::string> {
      if (name == "HTTP_PROXY") return c.proxy;
      return std::nullopt;
    });
    // Two requests: the second goes on the kept-alive connection to the proxy, credentials again.
    for (int i = 0; i < 2; ++i) {
      auto r = client->Do(Make("GET", "http://service.invalid/x"));
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(r->status, c.status) << r->body;
      std::lock_guard<std::mutex> lock(mu);
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ(sent.back(), c.sent);
    }
  }

  CredentialCheckingTunnel tunnel(basic);
  const std::string proxyURL = "http://user:pa%20ss@127.0.0.1:" + std::to_string(tunnel.port());
  platform::ScopedEnvReader env([&](std::string_view name) -> std::optional<std::string> {
    if (name == "HTTPS_PROXY") return proxyURL;
    return std::nullopt;
  });
  auto r = NewClient()->Do(Make("POST", "https://service.invalid:8443/records", Body(std::string("{}"))));
  ASSERT_FALSE(r);
  auto heads = tunnel.Heads();
  ASSERT_FALSE(heads.empty()) << r.error().text;
  std::string ask = AsciiLower(heads[0]);
  EXPECT_TRUE(ask.starts_with("connect service.invalid:8443 http/1.1\r\n")) << ask;
  EXPECT_NE(ask.find("\r\nproxy-authorization: " + AsciiLower(basic) + "\r\n"), std::string::npos) << ask;
  for (const char* field : {"\r\nauthorization:", "bearer", "tok", "content-type:", "content-length: 2"})
    EXPECT_EQ(ask.find(field), std::string::npos) << field << " in " << ask;
}

// The failures a user meets read `METHOD "URL": reason`, the reason in the same words on both
// transports wherever WinHTTP tells as much as the socket does. Where it does not, the WinHTTP
// column holds its words and kind, as seen under wine; docs/windows.md quotes them. WinHTTP keeps
// the socket's own error to itself (a refused connection), does not tell a connection closed
// without a byte of answer from an answer it cannot read, and under wine keeps nothing of a
// proxy's refusal of a tunnel but a TLS handshake that then fails.
TEST(HTTPClient, FailuresReadAlikeOnBothTransports) {
  const std::string closed = support::ClosedPortURL();
  const std::string closedPort = closed.substr(closed.rfind(':') + 1);
  support::TestHttpServer server;
  server.Handle("GET", "/gone",
                [](const support::TestHttpRequest&, support::TestHttpResponse& res) { res.drop = true; });
  server.Start();
  TunnelRefuser refuser;
  CredentialCheckingTunnel asksWho("Basic dXNlcjpwYXNz");
  const std::string asksWhoURL = "http://127.0.0.1:" + std::to_string(asksWho.port());
  const std::string refusedBy = "cannot connect to 127.0.0.1 port " + closedPort + ": ";
  struct Case {
    std::string name, url;
    std::string proxyVariable, proxy;  // the proxy setting the request meets, if any
    std::string want;                  // the reason after `GET "URL": `, or how it starts (`wantStart`)
    const ErrorKind* kind;
    // Where WinHTTP differs: its reason, and its kind (the same as `kind` unless given).
    std::optional<std::string> winhttp = std::nullopt;
    std::optional<const ErrorKind*> winhttpKind = std::nullopt;
    // The resolver's reason, and whether it is a temporary failure (a kind), are the machine's.
    bool wantStart = false;
  };
  const std::string notTrusted =
      " failed: the proxy refused the tunnel, or the server's certificate is not trusted by the Windows certificate "
      "store, or it does not speak TLS";
  const std::vector<Case> cases = {
      {"a refused connection", closed + "/x", "", "", refusedBy + "Connection refused", &kNotSent,
       refusedBy + "the connection was refused or the host is unreachable"},
      {"a proxy that refuses the connection", "http://service.invalid/x", "HTTP_PROXY", closed,
       refusedBy + "Connection refused", &kNotSent,
       refusedBy + "the connection was refused or the host is unreachable"},
      {"a tunnelling proxy that refuses the connection", "https://service.invalid/x", "HTTPS_PROXY", closed,
       refusedBy + "Connection refused", &kNotSent,
       refusedBy + "the connection was refused or the host is unreachable"},
      {"a name that does not resolve", "http://service.invalid/x", "", "", "cannot resolve host \"service.invalid\": ",
       nullptr, "cannot resolve host \"service.invalid\": the name could not be resolved", &kNotSent, true},
      {"a proxy that refuses the tunnel", "https://service.invalid:8443/x", "HTTPS_PROXY", refuser.URL(),
       "the proxy " + refuser.URL().substr(7) + " refused the tunnel to service.invalid:8443 with status 403", nullptr,
       "TLS handshake with service.invalid port 8443 through the proxy " + refuser.URL().substr(7) + notTrusted, &kTls},
      {"a proxy that asks for credentials", "https://service.invalid:8443/x", "HTTPS_PROXY", asksWhoURL,
       "the proxy " + asksWhoURL.substr(7) + " refused the tunnel to service.invalid:8443 with status 407", nullptr,
       "TLS handshake with service.invalid port 8443 through the proxy " + asksWhoURL.substr(7) + notTrusted, &kTls},
      {"closed after the request", server.URL("/gone"), "", "",
       "connection lost before the status line: the server closed the connection", &kNoStatusLine,
       "the server's answer is not valid HTTP"},
  };
  auto client = NewClient();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ScopedEnvReader env([&](std::string_view name) -> std::optional<std::string> {
      if (!c.proxyVariable.empty() && name == c.proxyVariable) return c.proxy;
      return std::nullopt;
    });
    auto r = client->Do(Make("GET", c.url));
    ASSERT_FALSE(r) << r->status;
#ifdef _WIN32
    const std::string& want = c.winhttp.value_or(c.want);
    const ErrorKind* kind = c.winhttpKind.value_or(c.kind);
    const bool exact = true;
#else
    const std::string& want = c.want;
    const ErrorKind* kind = c.kind;
    const bool exact = !c.wantStart;
#endif
    if (!exact) {
      EXPECT_TRUE(r.error().text.starts_with("GET \"" + c.url + "\": " + want)) << r.error().text;
      continue;
    }
    EXPECT_EQ(r.error().text, "GET \"" + c.url + "\": " + want);
    EXPECT_EQ(r.error().kind, kind) << (r.error().kind ? r.error().kind->name : "none");
  }
}

// Only a plain http proxy is spoken to: an https or ftp proxy URL is refused before anything is
// sent, to the proxy or anywhere else.
TEST(HTTPClient, OnlyPlainHttpProxiesAreUsed) {
  support::TestHttpServer proxy;
  Recorder rec;
  proxy.Handle("*", ".*", rec.Wrap("proxy", [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.SetContent("{}", "application/json");
  }));
  proxy.Start();
  const std::string at = "127.0.0.1:" + std::to_string(proxy.port());
  auto client = NewClient();
  for (const std::string scheme : {"https", "ftp", "socks5"}) {
    for (const char* target : {"https://service.invalid/x", "http://service.invalid/x"}) {
      std::string proxyURL = scheme + "://user:s3cr3t@" + at;
      platform::ScopedEnvReader env([&](std::string_view name) -> std::optional<std::string> {
        if (name == "HTTPS_PROXY" || name == "HTTP_PROXY") return proxyURL;
        return std::nullopt;
      });
      auto r = client->Do(Make("GET", target));
      ASSERT_FALSE(r) << proxyURL;
      EXPECT_EQ(r.error().text, std::string("GET \"") + target + "\": unsupported proxy scheme \"" + scheme +
                                    "\": only http proxies are supported");
    }
  }
  EXPECT_TRUE(rec.hits().empty());
}

// Ports are 16 bits: a larger number, written in any number of digits, is refused wherever a URL
// names one (a service URL, a redirect's Location, a proxy URL) rather than wrapped to another port.
TEST(HTTPClient, PortsAboveTheRangeAreRefusedNotWrapped) {
  support::TestHttpServer server;
  Recorder rec;
  server.Handle("*", ".*", rec.Wrap("server", [&](const support::TestHttpRequest& req, support::TestHttpResponse& res) {
    if (req.target == "/redirect") {
      Redirect(res, 302, "http://127.0.0.1:" + std::to_string(65536 + server.port()) + "/landed");
      return;
    }
    res.SetContent("{}", "application/json");
  }));
  server.Start();
  const std::string over = std::to_string(65536 + server.port());
  auto client = NewClient();

  auto direct = client->Do(Make("GET", "http://127.0.0.1:" + over + "/x"));
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().text, "GET \"http://127.0.0.1:" + over + "/x\": invalid port \"" + over + "\"");

  auto redirected = client->Do(Make("GET", server.URL("/redirect")));
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error().text, "GET \"http://127.0.0.1:" + over + "/landed\": invalid port \"" + over + "\"");

  {
    std::string proxyURL = "http://127.0.0.1:" + over;
    platform::ScopedEnvReader env([&](std::string_view name) -> std::optional<std::string> {
      if (name == "HTTP_PROXY") return proxyURL;
      return std::nullopt;
    });
    auto proxied = client->Do(Make("GET", "http://service.invalid/x"));
    ASSERT_FALSE(proxied);
    EXPECT_EQ(proxied.error().text, "GET \"http://service.invalid/x\": invalid proxy \"" + proxyURL + "\"");
  }
  // Digits beyond any integer, and 0, which names no port a server listens on: refused alike by
  // both transports before anything is sent.
  for (const std::string& port : {std::string("0"), std::string("000"), std::string(25, '9'), "1" + over}) {
    auto refused = client->Do(Make("GET", "http://127.0.0.1:" + port + "/x"));
    ASSERT_FALSE(refused) << port;
    EXPECT_EQ(refused.error().text, "GET \"http://127.0.0.1:" + port + "/x\": invalid port \"" + port + "\"");
  }
  // Leading zeros are the same port, however many.
  auto zeros =
      client->Do(Make("GET", "http://127.0.0.1:" + std::string(30, '0') + std::to_string(server.port()) + "/x"));
  ASSERT_TRUE(zeros) << zeros.error().text;
  auto hits = rec.hits();
  ASSERT_EQ(hits.size(), 2u);  // the redirect and the leading zeros; nothing reached through a wrap
  EXPECT_EQ(hits[0].target, "/redirect");
  EXPECT_EQ(hits[1].target, "/x");
}

// Covers both ways a producer can break its promise of 100 bytes: failing outright, and ending
// early.
TEST(HTTPClient, FailingBodyProducerAbortsWithItsText) {
  support::TestHttpServer server;
  server.Handle("POST", "/p", [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.SetContent("{}", "application/json");
  });
  server.Start();
  BodyStream failing{100,
                     [] { return BodyReader([](char*, size_t) -> Result<size_t> { return Fail("disk went away"); }); }};
  // Returns 0 on the first read, which means the end, though `size` promised 100 bytes. The client
  // has to report this, because the server would otherwise wait for the rest.
  BodyStream shortStream{100, [] { return BodyReader([](char*, size_t) -> Result<size_t> { return 0; }); }};
  auto client = NewClient();
  auto r = client->Do(Make("POST", server.URL("/p"), failing));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("disk went away"), std::string::npos) << r.error().text;
  r = client->Do(Make("POST", server.URL("/p"), shortStream));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("request body ended after 0 of 100 bytes"), std::string::npos) << r.error().text;
}

// The kinds a retry policy decides by: a request that never left, one cut off before the status
// line of its answer (with or without a body), and TLS. A time-out after sending and a failing
// body producer have none.
TEST(HTTPClient, FailuresCarryTheKindARetryDecidesBy) {
  support::TestHttpServer server;
  OpenAtEnd answerSilent;  // the silent server answers only once the test is over
  const Latch latch = answerSilent.latch;
  server.Handle("GET", "/gone",
                [](const support::TestHttpRequest&, support::TestHttpResponse& res) { res.drop = true; });
  server.Handle("POST", "/gone",
                [](const support::TestHttpRequest&, support::TestHttpResponse& res) { res.drop = true; });
  server.Handle("GET", "/silent", [latch](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    latch.Wait();
    res.SetContent("{}", "application/json");
  });
  server.Start();
  int port = 0;
  support::net::Close(support::net::ListenOnLoopback(port));  // free again, and nothing listens
  const std::string closed = "http://127.0.0.1:" + std::to_string(port) + "/x";
  // A server that answers plain HTTP at once, to a TLS hello too.
  int plainPort = 0;
  support::net::Socket plain = support::net::ListenOnLoopback(plainPort);
  std::thread answerPlain([plain] {
    support::net::Socket c = support::net::Accept(plain, nullptr);
    if (c == support::net::kNoSocket) return;
    support::net::SendAll(c, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    char buf[4096];
    support::net::Receive(c, buf, sizeof buf, 2000);
    support::net::Close(c);
  });
  const std::string https = "https://127.0.0.1:" + std::to_string(plainPort) + "/x";

  struct Case {
    std::string name;
    Request request;
    const ErrorKind* want;  // null: no kind
  };
  std::atomic<int> opened{0};
  const std::string body = "{\"a\":1}";
  const std::vector<Case> cases = {
      {"refused", Make("GET", closed), &kNotSent},
      {"refused POST", Make("POST", closed, body), &kNotSent},
      {"closed after the request", Make("GET", server.URL("/gone")), &kNoStatusLine},
      {"closed after the body", Make("POST", server.URL("/gone"), Stream(body, opened)), &kNoStatusLine},
      {"no answer in time", Make("GET", server.URL("/silent")), &kTimedOut},
      {"TLS to a server that does not speak it", Make("GET", https), &kTls},
  };
  Options options;
  options.timeout = std::chrono::milliseconds(500);
  auto client = NewClient(options);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = client->Do(c.request);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.want) << r.error().text << " (" << (r.error().kind ? r.error().kind->name : "none")
                                      << ")";
  }
  support::net::ShutDown(plain);
  answerPlain.join();
  support::net::Close(plain);
}

// A POST that the service may have acted on is never sent again by the transport itself, also
// when it went out on a kept-alive connection (where a closed connection could be mistaken for a
// stale one); a GET on such a connection may be.
TEST(HTTPClient, APostCutOffOnAKeptAliveConnectionIsNotSentAgain) {
  support::TestHttpServer server;
  std::atomic<int> posts{0};
  server.Handle("GET", "/ok", [](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.SetContent("{}", "application/json");
  });
  server.Handle("POST", "/gone", [&posts](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    ++posts;
    res.drop = true;
  });
  server.Start();
  std::atomic<int> opened{0};
  const std::string body = "{\"record\":1}";
  auto client = NewClient();
  // Both ways to hold a body are tried, as a stream that can be opened again might tempt a
  // transport to repeat the request.
  for (Body b : {Body(body), Body(Stream(body, opened))}) {
    SCOPED_TRACE(b.Streamed() ? "streamed" : "in memory");
    // The count is per round, so each kind of body must show exactly one POST.
    posts = 0;
    ASSERT_TRUE(client->Do(Make("GET", server.URL("/ok"))));  // leaves a kept-alive connection
    auto r = client->Do(Make("POST", server.URL("/gone"), b));
    ASSERT_FALSE(r);
    // The request went out, so the kind must say that the service may have acted on it, not that
    // it was never sent.
    EXPECT_TRUE(r.error().Is(kNoStatusLine)) << r.error().text;
    EXPECT_EQ(posts.load(), 1);
  }
}

}  // namespace
}  // namespace base::http
