#include "support/record_sink.h"

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <utility>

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
  server_.Handle("GET", ".*", [this](const TestHttpRequest& req, TestHttpResponse& res) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(req.Line());
    }
    std::string base = BaseURL();
    res.SetContent("{\"service_urls\":{\"dlms\":\"" + base + "/dlms\",\"gateservice\":\"" + base +
                       "/gate\",\"lyrabroker\":\"" + base + "\",\"cfapi\":\"" + base + "/cfapi\",\"controlcenter\":\"" +
                       base + "/console\",\"envid\":\"sink\"}}",
                   "application/json");
  });
  // Records read their own bodies, so that the reading can be paced.
  server_.HandleStream(
      "*", ".*",
      [this](const TestHttpRequest& head, TestHttpResponse& res, const loopback::HttpServer::BodyReader& read) {
        TestHttpRequest req = head;
        const uint64_t length = std::strtoull(head.Header("Content-Length").c_str(), nullptr, 10);
        const auto start = std::chrono::steady_clock::now();
        bool discard;
        {
          std::lock_guard<std::mutex> lock(mu_);
          discard = discard_;
        }
        uint64_t received = 0;
        bool whole = read([&](std::string_view piece) {
          received += piece.size();
          req.body.append(piece);
          if (discard && req.body.size() > (256u << 10)) req.body.erase(0, req.body.size() - (64u << 10));
          std::function<void()> hook;
          {
            std::lock_guard<std::mutex> lock(mu_);
            if (hook_ && received >= hookBytes_) hook = std::exchange(hook_, nullptr);
          }
          if (hook) hook();
          if (received < length) Pace(start);
          return true;
        });
        if (!whole) {
          {
            std::lock_guard<std::mutex> lock(mu_);
            ++cutShort_;
            log_.push_back("x cut short");
          }
          answered_.notify_all();
          return;  // the server answers 400 itself
        }
        {
          std::lock_guard<std::mutex> lock(mu_);
          lengths_[Artifact(req.body)] = received;
        }
        Record(req, res);
      });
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

void RecordSink::PaceBodies(std::chrono::milliseconds interval, std::chrono::milliseconds most) {
  std::lock_guard<std::mutex> lock(mu_);
  paceInterval_ = interval;
  paceMost_ = most;
}

void RecordSink::ReleaseBodies() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
  }
  release_.notify_all();
}

void RecordSink::Pace(std::chrono::steady_clock::time_point start) {
  std::unique_lock<std::mutex> lock(mu_);
  if (paceInterval_.count() == 0 || released_) return;
  const auto until = std::min(std::chrono::steady_clock::now() + paceInterval_, start + paceMost_);
  release_.wait_until(lock, until, [this] { return released_; });
}

void RecordSink::OnBodyBytes(uint64_t bytes, std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(mu_);
  hookBytes_ = bytes;
  hook_ = std::move(hook);
}

void RecordSink::DiscardBodies() {
  std::lock_guard<std::mutex> lock(mu_);
  discard_ = true;
}

uint64_t RecordSink::BodyLength(const std::string& artifact) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto at = lengths_.find(artifact);
  return at == lengths_.end() ? 0 : at->second;
}

void RecordSink::HoldUntilCutShort(std::chrono::milliseconds most) {
  std::lock_guard<std::mutex> lock(mu_);
  holdUntilCutShort_ = most;
}

int RecordSink::CutShort() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cutShort_;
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
    mostInFlight_ = std::max(mostInFlight_, ++inFlight_);
    log_.push_back("> " + artifact);
  }
  answered_.notify_all();
  {
    std::unique_lock<std::mutex> lock(mu_);
    answered_.wait_for(lock, holdUntilOverlap_, [&] { return mostInFlight_ >= 2; });
    answered_.wait_for(lock, holdUntilCutShort_, [&] { return cutShort_ > 0; });
    if (auto h = holds_.find(artifact); h != holds_.end()) {
      answered_.wait_for(lock, h->second, [&] { return !finished_.empty(); });
    } else {
      lock.unlock();
      std::this_thread::sleep_for(delay);
      lock.lock();
    }
    --inFlight_;
    finished_.push_back(artifact);
    log_.push_back("< " + artifact);
  }
  answered_.notify_all();
  res.status = status;
  res.SetContent(status == 200 ? "{\"status\":\"stored\"}" : "{\"status\":\"rejected " + artifact + "\"}",
                 "application/json");
}

}  // namespace support
