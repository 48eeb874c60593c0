#include "support/flaky_front.h"

#include "base/http/client.h"
#include "base/strings.h"

namespace support {
namespace {

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

}  // namespace

std::string RouteKind(const std::string& path) {
  if (path.starts_with("/globalauth/")) return "discovery";
  if (path.starts_with("/dlms/")) {
    if (path.ends_with("/results")) return "test";
    if (path.ends_with("/deployments")) return "deployment";
    return "build";
  }
  if (path.starts_with("/gate/")) return "gate";
  // Has to come before the wider "/sonar/" test, which also matches this path.
  if (path.starts_with("/sonar/api/ce/task")) return "sonar-task";
  if (path.starts_with("/sonar/")) return "sonar";
  return "unknown";
}

FlakyFront::FlakyFront(std::string upstream) : upstream_(std::move(upstream)) {
  auto serve = [this](const TestHttpRequest& req, TestHttpResponse& res) { Serve(req, res); };
  server_.Handle("GET", ".*", serve);
  server_.Handle("POST", ".*", serve);
  server_.Start();
}

FlakyFront::~FlakyFront() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  stopped_.notify_all();
  server_.Stop();
}

void FlakyFront::Script(const std::string& kind, std::vector<Step> steps) {
  std::lock_guard<std::mutex> lock(mu_);
  scripts_[kind] = std::move(steps);
}

int FlakyFront::Seen(const std::string& kind) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = seen_.find(kind);
  return it == seen_.end() ? 0 : it->second;
}

void FlakyFront::Serve(const TestHttpRequest& req, TestHttpResponse& res) {
  const std::string kind = RouteKind(req.matches.empty() ? req.target : req.matches[0]);
  Step step;
  bool scripted = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++seen_[kind];
    auto& script = scripts_[kind];
    if (!script.empty()) {
      step = script.front();
      script.erase(script.begin());
      scripted = true;
    }
  }
  if (scripted && step.kind == Step::Kind::kAnswer) {
    res.status = step.status;
    if (!step.retryAfter.empty()) res.headers.push_back({"Retry-After", step.retryAfter});
    res.SetContent(R"({"error":"the flaky front answers )" + std::to_string(step.status) + R"("})", "application/json");
    return;
  }
  if (scripted && step.kind == Step::Kind::kDropBefore) {
    res.drop = true;
    return;
  }
  if (scripted && step.kind == Step::Kind::kSilent) {
    std::unique_lock<std::mutex> lock(mu_);
    stopped_.wait(lock, [this] { return stopping_; });
    res.drop = true;
    return;
  }

  // Passed on as it came: method, target, body, and the two headers the plug-in sends.
  base::http::Request forward;
  forward.method = req.method;
  forward.url = upstream_ + req.target;
  for (const char* name : {"Authorization", "Content-Type"}) {
    if (req.HasHeader(name)) forward.headers.push_back({name, req.Header(name)});
  }
  if (req.method == "POST") forward.body = base::http::Body(req.body);
  auto client = base::http::NewClient();
  auto answer = client->Do(forward);
  if (scripted && step.kind == Step::Kind::kDropAfter) {
    res.drop = true;
    return;
  }
  if (!answer) {
    res.status = 599;
    res.SetContent(answer.error().text, "text/plain");
    return;
  }
  res.status = answer->status;
  res.SetContent(ReplaceAll(answer->body, upstream_, server_.URL()), "application/json");
}

}  // namespace support
