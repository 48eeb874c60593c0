// A scripted flaky service in front of the stand-in, for the tests of sending requests again.
//
//   support::FlakyFront front(ovra.standin().BaseURL());
//   front.Script("gate", {FlakyFront::Answer(503, "2"), FlakyFront::DropAfter()});
//   ... point the broker at front.URL() ...
//   front.Seen("gate")      // requests of that kind that reached the front
//
// Every request is sorted into a route kind by its path ("discovery", "build", "deployment",
// "test", "gate", "sonar-task", "sonar" for the other SonarQube queries) and the next step of that
// kind's script decides what happens to it; once the script is used up, requests are passed on to
// the stand-in and its answers relayed. Answers that name the stand-in's address name the front's
// instead, so that discovery leads every later request through the front too.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/http_test_server.h"

namespace support {

class FlakyFront {
 public:
  struct Step {
    enum class Kind {
      kAnswer,      // answer `status` (with Retry-After when `retryAfter` is set); nothing is passed on
      kDropBefore,  // close the connection without passing the request on
      kDropAfter,   // pass the request on (the stand-in acts on it), then close without an answer
      kSilent,      // never answer: hold the request until the front goes, then close without a word
    };
    Kind kind = Kind::kAnswer;
    int status = 0;
    std::string retryAfter;
  };
  static Step Answer(int status, std::string retryAfter = "") {
    return Step{Step::Kind::kAnswer, status, std::move(retryAfter)};
  }
  static Step DropBefore() { return Step{Step::Kind::kDropBefore, 0, ""}; }
  static Step DropAfter() { return Step{Step::Kind::kDropAfter, 0, ""}; }
  static Step Silent() { return Step{Step::Kind::kSilent, 0, ""}; }

  // `upstream`: the stand-in's base URL ("http://127.0.0.1:PORT").
  explicit FlakyFront(std::string upstream);
  // Lets silent requests go before the server waits for its connections.
  ~FlakyFront();

  // Replaces the script of route kind `kind`.
  void Script(const std::string& kind, std::vector<Step> steps);
  // The number of requests of route kind `kind` that reached the front.
  int Seen(const std::string& kind) const;
  // "http://127.0.0.1:PORT": the broker base URL to give the plug-in.
  std::string URL() const { return server_.URL(); }

 private:
  void Serve(const TestHttpRequest& req, TestHttpResponse& res);

  std::string upstream_;
  mutable std::mutex mu_;
  std::map<std::string, std::vector<Step>> scripts_;
  std::map<std::string, int> seen_;
  bool stopping_ = false;
  std::condition_variable stopped_;  // signalled when the front goes
  TestHttpServer server_;
};

// The route kind of a request path, as FlakyFront sorts them.
std::string RouteKind(const std::string& path);

}  // namespace support
