#include "support/standin.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/http/client.h"
#include "base/platform/unique_fd.h"
#include "base/url.h"
#include "support/files.h"
#include "support/process.h"

namespace support {

base::Result<std::unique_ptr<StandIn>> StandIn::Start(const std::vector<std::string>& args) {
  std::unique_ptr<StandIn> s(new StandIn());
  char tmpl[] = "/tmp/ovra-standin-log-XXXXXX";
  int logFd = ::mkstemp(tmpl);
  if (logFd < 0) return base::Fail(std::string("mkstemp: ") + std::strerror(errno));
  base::platform::UniqueFd log(logFd);
  s->logPath_ = tmpl;
  base::platform::UniqueFd devnull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  base::platform::UniqueFd outR, outW;
  if (!MakePipe(outR, outW)) return base::Fail(std::string("pipe: ") + std::strerror(errno));
  std::vector<std::string> argv = {BuildPath("ovralyn-standin")};
  argv.insert(argv.end(), args.begin(), args.end());
  // OVRA_E2E_STANDIN_TLS="CERT KEY" (scripts/test-static): every stand-in serves HTTPS with that
  // certificate, unless the test gives its own.
  s->https_ = std::find(args.begin(), args.end(), "--tls-cert") != args.end();
  if (const char* tls = std::getenv("OVRA_E2E_STANDIN_TLS"); tls && *tls && !s->https_) {
    std::istringstream words(tls);
    std::string cert, key;
    words >> cert >> key;
    argv.insert(argv.end(), {"--tls-cert", cert, "--tls-key", key});
    s->https_ = true;
  }
  auto pid = Spawn(argv, MinimalEnv(), "", devnull.get(), outW.get(), log.get());
  if (!pid) return std::unexpected(pid.error());
  s->pid_ = *pid;
  outW.Reset();

  // The first line of standard output names the port.
  std::string line;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{outR.get(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c[256];
    ssize_t got = ::read(outR.get(), c, sizeof c);
    if (got <= 0) break;
    line.append(c, static_cast<size_t>(got));
  }
  const std::string prefix = "listening on 127.0.0.1:";
  if (!line.starts_with(prefix)) {
    s->Stop();
    return base::Fail("the stand-in did not start: " + line + s->Log());
  }
  s->port_ = std::atoi(line.c_str() + prefix.size());
  return s;
}

StandIn::~StandIn() {
  Stop();
  if (!logPath_.empty()) ::unlink(logPath_.c_str());
}

int StandIn::Stop() {
  // A second call, or one after a failed spawn, returns 0 without signalling anything.
  if (pid_ < 0) return 0;
  ::kill(pid_, SIGTERM);
  auto status = WaitUntil(pid_, Clock::now() + std::chrono::seconds(10));
  if (!status) {
    ::kill(pid_, SIGKILL);
    status = WaitUntil(pid_, Clock::now() + std::chrono::seconds(10));
  }
  pid_ = -1;
  // A child ended by a signal, SIGKILL included, gives -1, as does one that could not be waited
  // for.
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::string StandIn::BaseURL() const {
  return (https_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::string StandIn::Log() const { return ReadFile(logPath_); }

base::json::Value StandIn::GetJSON(const std::string& path) const {
  auto client = base::http::NewClient();
  auto r = client->Do({"GET", BaseURL() + path, {}, {}});
  // A failed request, another status or unreadable JSON all give a default value, so callers check
  // the type before using it.
  if (!r || r->status != 200) return base::json::Value();
  base::json::Value v = base::json::Parse(r->body);
  return v.is_discarded() ? base::json::Value() : v;
}

base::json::Value StandIn::Requests() const { return GetJSON("/_standin/requests"); }

base::json::Value StandIn::Requests(const std::string& kind) const {
  base::json::Value out = base::json::Value::array();
  base::json::Value all = Requests();
  // The result is an array even when the request failed, so an empty one does not prove that
  // nothing was received.
  if (!all.is_array()) return out;
  for (auto& r : all)
    if (r.value("kind", "") == kind) out.push_back(r);
  return out;
}

base::json::Value StandIn::Records() const { return GetJSON("/_standin/records"); }

base::Result<> StandIn::SetAnswer(const std::string& kind, int status, std::optional<std::string> body) const {
  base::json::Value v = {{"kind", kind}, {"status", status}};
  // Left out when not given, which keeps "no body" distinct from an empty body.
  if (body) v["body"] = *body;
  auto client = base::http::NewClient();
  auto r = client->Do(
      {"POST", BaseURL() + "/_standin/answers", {{"Content-Type", "application/json"}}, base::json::Write(v)});
  if (!r) return std::unexpected(r.error());
  if (r->status != 200) return base::Fail("the stand-in refused the answer: " + r->body);
  return {};
}

std::string StandIn::ReportTask(const std::string& projectKey) const {
  auto client = base::http::NewClient();
  // Escaping keeps a key with characters such as & within one query parameter.
  auto r = client->Do(
      {"GET", BaseURL() + "/_standin/sonar/report-task?projectKey=" + base::url::QueryEscape(projectKey), {}, {}});
  return r && r->status == 200 ? r->body : std::string();
}

}  // namespace support
