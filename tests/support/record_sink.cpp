#include "support/record_sink.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "base/strings.h"
#include "support/socket.h"

namespace support {
namespace {

std::string Response(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + net::ReasonPhrase(status) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The value of the "test_artifact" member of a record body, found by text: the body may be large
// and the names in these tests need no unescaping.
std::string Artifact(const std::string& body) {
  static const std::string key = "\"test_artifact\":\"";
  size_t at = body.rfind(key);
  if (at == std::string::npos) return "";
  at += key.size();
  size_t end = body.find('"', at);
  return end == std::string::npos ? "" : body.substr(at, end - at);
}

}  // namespace

RecordSink::RecordSink() {
  listenFd_ = static_cast<int>(net::ListenOnLoopback(port_));
  acceptor_ = std::thread([this] { Accept(); });
}

RecordSink::~RecordSink() {
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);  // wakes readers of kept-alive connections
  }
  for (auto& t : servers_) t.join();
  for (int fd : open_) ::close(fd);
  ::close(listenFd_);
}

std::string RecordSink::BaseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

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

int RecordSink::Connections() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(open_.size());
}

void RecordSink::Accept() {
  while (!stopping_) {
    int fd = static_cast<int>(net::Accept(listenFd_, nullptr));
    if (fd < 0) return;
    std::lock_guard<std::mutex> lock(mu_);
    open_.push_back(fd);
    servers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void RecordSink::Serve(int fd) {
  std::string pending;
  char buf[65536];
  auto fill = [&](size_t want) {
    while (pending.size() < want) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      pending.append(buf, static_cast<size_t>(n));
    }
    return true;
  };
  for (;;) {
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (!fill(pending.size() + 1)) return;  // closed; the descriptor is closed by the destructor
    }
    std::string head = pending.substr(0, end);
    pending.erase(0, end + 4);
    const std::string lower = base::AsciiLower(head);
    size_t length = 0;
    if (size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
      length = std::strtoull(lower.c_str() + at + 17, nullptr, 10);
    }
    std::chrono::milliseconds hold;
    {
      std::lock_guard<std::mutex> lock(mu_);
      hold = holdBodies_;
    }
    if (length > 0) std::this_thread::sleep_for(hold);
    if (!fill(length)) return;
    std::string body = pending.substr(0, length);
    pending.erase(0, length);
    std::string line = head.substr(0, head.find("\r\n"));
    std::string answer;
    if (line.starts_with("GET ")) {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(line.substr(0, line.rfind(' ')));
      std::string base = BaseURL();
      answer = Response(200, "{\"service_urls\":{\"dlms\":\"" + base + "/dlms\",\"gateservice\":\"" + base +
                                 "/gate\",\"lyrabroker\":\"" + base + "\",\"cfapi\":\"" + base +
                                 "/cfapi\",\"controlcenter\":\"" + base + "/console\",\"envid\":\"sink\"}}");
    } else {
      std::string artifact = Artifact(body);
      std::chrono::milliseconds delay{0};
      int status = 200;
      {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(line.substr(0, line.rfind(' ')));
        if (auto d = delays_.find(artifact); d != delays_.end()) delay = d->second;
        if (auto s = statuses_.find(artifact); s != statuses_.end()) status = s->second;
        mostInFlight_ = std::max(mostInFlight_, ++inFlight_);
      }
      answered_.notify_all();
      {
        std::unique_lock<std::mutex> lock(mu_);
        answered_.wait_for(lock, holdUntilOverlap_, [&] { return mostInFlight_ >= 2; });
        if (auto h = holds_.find(artifact); h != holds_.end()) {
          answered_.wait_for(lock, h->second, [&] { return !finished_.empty(); });
        } else {
          lock.unlock();
          std::this_thread::sleep_for(delay);
          lock.lock();
        }
        --inFlight_;
        finished_.push_back(artifact);
      }
      answered_.notify_all();
      answer = status == 200 ? Response(200, "{\"status\":\"stored\"}")
                             : Response(status, "{\"status\":\"rejected " + artifact + "\"}");
    }
    if (!net::SendAll(fd, answer)) return;
  }
}

}  // namespace support
