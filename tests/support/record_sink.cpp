/*
 * Serves a discovery answer to GET and treats other requests as records, whose answers can be
 * delayed, held or given another status by artifact name. Handlers run on the server's connection
 * threads, so the settings, counters and logs they share with the test are guarded by mu_. Record
 * counts a request in, waits as configured, then counts it out and wakes the other waiting
 * records. The waits release mu_, which lets further records arrive meanwhile.
 */
#include "support/record_sink.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace support {
namespace {

// The value of the "test_artifact" member of a record body, found by text: the body may be large
// and the names in these tests need no unescaping.
std::string Artifact(const std::string& body) {
  static const std::string key = "\"test_artifact\":\"";
  // The last match counts. From "test_artifact":"a.xml" the text between the key's final quote and
  // the next quote is taken, giving a.xml. A missing key or closing quote gives an empty name.
  size_t at = body.rfind(key);
  if (at == std::string::npos) return "";
  at += key.size();
  size_t end = body.find('"', at);
  return end == std::string::npos ? "" : body.substr(at, end - at);
}

}  // namespace

RecordSink::RecordSink() {
  server_.OnHead([this](const TestHttpRequest& req) {
    std::chrono::milliseconds hold;
    {
      std::lock_guard<std::mutex> lock(mu_);
      hold = holdBodies_;
    }
    // The pause was copied under the lock and is slept without it, so other connections go on. A
    // request whose length reads as 0 is not held.
    if (std::atoll(req.Header("Content-Length").c_str()) > 0) std::this_thread::sleep_for(hold);
  });
  server_.Handle("GET", ".*", [this](const TestHttpRequest& req, TestHttpResponse& res) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(req.Line());
    }
    // Asked for on each request, because this handler is registered before the server starts.
    std::string base = BaseURL();
    res.SetContent("{\"service_urls\":{\"dlms\":\"" + base + "/dlms\",\"gateservice\":\"" + base +
                       "/gate\",\"lyrabroker\":\"" + base + "\",\"cfapi\":\"" + base + "/cfapi\",\"controlcenter\":\"" +
                       base + "/console\",\"envid\":\"sink\"}}",
                   "application/json");
  });
  server_.Handle("*", ".*", [this](const TestHttpRequest& req, TestHttpResponse& res) { Record(req, res); });
  // Started last, so the handlers are in place before the first request.
  server_.Start();
}

std::string RecordSink::BaseURL() const { return server_.URL(); }

void RecordSink::Delay(const std::string& artifact, std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mu_);
  delays_[artifact] = delay;
}

void RecordSink::HoldUntilOverlap(std::chrono::milliseconds most) {
  std::lock_guard<std::mutex> lock(mu_);
  holdUntilOverlap_ = most;
}

void RecordSink::HoldUntilAnotherFinishes(const std::string& artifact, std::chrono::milliseconds most) {
  std::lock_guard<std::mutex> lock(mu_);
  holds_[artifact] = most;
}

void RecordSink::Answer(const std::string& artifact, int status) {
  std::lock_guard<std::mutex> lock(mu_);
  statuses_[artifact] = status;
}

void RecordSink::HoldBodies(std::chrono::milliseconds pause) {
  std::lock_guard<std::mutex> lock(mu_);
  holdBodies_ = pause;
}

std::vector<std::string> RecordSink::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

std::vector<std::string> RecordSink::Finished() const {
  std::lock_guard<std::mutex> lock(mu_);
  return finished_;
}

int RecordSink::MostInFlight() const {
  std::lock_guard<std::mutex> lock(mu_);
  return mostInFlight_;
}

std::vector<std::string> RecordSink::Log() const {
  std::lock_guard<std::mutex> lock(mu_);
  return log_;
}

int RecordSink::Connections() const { return server_.Connections(); }

void RecordSink::Record(const TestHttpRequest& req, TestHttpResponse& res) {
  std::string artifact = Artifact(req.body);
  std::chrono::milliseconds delay{0};
  int status = 200;
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(req.Line());
    if (auto d = delays_.find(artifact); d != delays_.end()) delay = d->second;
    if (auto s = statuses_.find(artifact); s != statuses_.end()) status = s->second;
    // The count goes up before the maximum is taken: a second record arriving while one is open
    // makes both 2.
    mostInFlight_ = std::max(mostInFlight_, ++inFlight_);
    log_.push_back("> " + artifact);
  }
  answered_.notify_all();
  {
    std::unique_lock<std::mutex> lock(mu_);
    // This tests the highest count so far, not the current one, so after one overlap later records
    // pass at once. The default limit of 0 does not hold anything.
    answered_.wait_for(lock, holdUntilOverlap_, [&] { return mostInFlight_ >= 2; });
    if (auto h = holds_.find(artifact); h != holds_.end()) {
      // Any record finished since the sink was made ends this wait, even one answered before this
      // record arrived.
      answered_.wait_for(lock, h->second, [&] { return !finished_.empty(); });
    } else {
      // Sleeping with mu_ held would stop other records from being counted, and they could never
      // overlap.
      lock.unlock();
      std::this_thread::sleep_for(delay);
      lock.lock();
    }
    --inFlight_;
    // Both lists are extended under one lock, so they agree on the order.
    finished_.push_back(artifact);
    log_.push_back("< " + artifact);
  }
  answered_.notify_all();
  res.status = status;
  // Any status other than 200, even 201, carries the rejected text.
  res.SetContent(status == 200 ? "{\"status\":\"stored\"}" : "{\"status\":\"rejected " + artifact + "\"}",
                 "application/json");
}

}  // namespace support
