// A loopback record store for upload tests that need answers the stand-in does not give: answers
// held back for chosen files, so that they arrive out of order, and a count of the requests that
// were in flight at once.
//
//   support::RecordSink sink;                       // 127.0.0.1, a port the system picks
//   sink.Delay("a.xml", std::chrono::milliseconds(400));
//   sink.Answer("b.xml", 500);                      // {"status":"rejected b.xml"}
//   ... OVRA_BROKER_URL_PROD=sink.BaseURL() ...
//   sink.Finished()                                 // test_artifact names, in answer order
//   sink.MostInFlight()                             // record requests in flight at once, at most
//   sink.Log()                                      // {"> a.xml", "> b.xml", "< a.xml", ...}
//
// GET requests get a discovery answer whose record store is the sink itself; POST requests are
// read to the end of their body and answered 200 {"status":"stored"}, or as set for their
// `test_artifact`. It is a set of handlers on TestHttpServer: connections are kept alive, one
// thread each.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/http_test_server.h"

namespace support {

class RecordSink {
 public:
  RecordSink();
  RecordSink(const RecordSink&) = delete;
  RecordSink& operator=(const RecordSink&) = delete;

  // "http://127.0.0.1:PORT", the broker base URL.
  std::string BaseURL() const;
  // Holds the answer to the record named `artifact` for `delay`. Set before the run.
  void Delay(const std::string& artifact, std::chrono::milliseconds delay);
  // Holds every record's answer until two records have been in flight at once, or `most` has
  // passed: a client that keeps several uploads in flight shows it however slowly it runs, even
  // when its first answer would otherwise come back before its second request is sent.
  void HoldUntilOverlap(std::chrono::milliseconds most);
  // Holds the answer to the record named `artifact` until the answer to another record has gone
  // out (before or after it arrived), or `most` has passed, so that answers come back out of
  // order. Takes the place of a Delay. Set before the run.
  void HoldUntilAnotherFinishes(const std::string& artifact, std::chrono::milliseconds most);
  // Answers the record named `artifact` with `status` and {"status":"rejected NAME"}.
  void Answer(const std::string& artifact, int status);
  // Reads each record body one piece (what one read of the connection brings) per `interval`
  // until ReleaseBodies() is called or `most` has passed since the body began, then at full
  // speed: a large upload goes on for as long as the test needs, however much the socket buffers
  // hold and however fast the machine is.
  void PaceBodies(std::chrono::milliseconds interval, std::chrono::milliseconds most);
  // Ends the pacing of the bodies being read and of those to come. Thread-safe.
  void ReleaseBodies();

  // Calls `hook` once, on a server thread, as soon as a record body has reached `bytes` bytes,
  // and reads on when it returns: the client's upload stands still meanwhile, once the socket
  // buffers between them are full. Set before the run.
  void OnBodyBytes(uint64_t bytes, std::function<void()> hook);
  // Keeps of each record body only its last 64 KiB (where its test_artifact is) and its length,
  // so that bodies of gigabytes cost the test nothing. Set before the run.
  void DiscardBodies();
  // The length of the body of the last record answered whose test_artifact is `artifact`; 0 when
  // none was.
  uint64_t BodyLength(const std::string& artifact) const;
  // Holds every record's answer until a record body was cut short (CutShort), or `most` has
  // passed: a client that closes the connection of a body it gave up before its next request is
  // answered shows it, however the sink's threads are scheduled. Set before the run.
  void HoldUntilCutShort(std::chrono::milliseconds most);
  // Record bodies that ended before their Content-Length (the client closed the connection);
  // each is logged as "x cut short" when it ended.
  int CutShort() const;

  // Every request line received ("POST /dlms/...", "GET /globalauth/..."), in arrival order.
  std::vector<std::string> Requests() const;
  // The test_artifact of each record answered, in the order the answers went out.
  std::vector<std::string> Finished() const;
  // The largest number of record requests that were read and not yet answered at one moment.
  int MostInFlight() const;
  // "> NAME" when the record named NAME has been read, "< NAME" when its answer goes out, in order.
  std::vector<std::string> Log() const;
  // Connections accepted.
  int Connections() const;

 private:
  void Record(const TestHttpRequest& req, TestHttpResponse& res);

  mutable std::mutex mu_;
  std::map<std::string, std::chrono::milliseconds> delays_;
  std::map<std::string, std::chrono::milliseconds> holds_;
  std::chrono::milliseconds holdUntilOverlap_{0};
  std::condition_variable answered_;  // signalled whenever a record arrives or is answered
  std::map<std::string, int> statuses_;
  // Waits one pace of a body begun at `start`, or less once the bodies are released.
  void Pace(std::chrono::steady_clock::time_point start);

  uint64_t hookBytes_ = 0;
  std::function<void()> hook_;  // cleared once called
  bool discard_ = false;
  std::map<std::string, uint64_t> lengths_;
  int cutShort_ = 0;
  std::chrono::milliseconds holdUntilCutShort_{0};
  std::chrono::milliseconds paceInterval_{0};
  std::chrono::milliseconds paceMost_{0};
  bool released_ = false;
  std::condition_variable release_;
  std::vector<std::string> requests_;
  std::vector<std::string> finished_;
  std::vector<std::string> log_;
  int inFlight_ = 0;
  int mostInFlight_ = 0;
  TestHttpServer server_;  // last: stopped before the members its handlers use go
};

}  // namespace support
