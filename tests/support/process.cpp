#include "support/process.h"

#include "support/measured_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/http.h"
#include "base/url.h"

namespace support {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool MakePipe(Fd& read, Fd& write) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read.fd = fds[0];
  write.fd = fds[1];
  return true;
}

// posix_spawn with the given descriptors as 0, 1, 2, a working directory and a whole environment.
base::Result<pid_t> Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                          const std::string& cwd, int in, int out, int err) {
  if (argv.empty()) return base::Fail("no program given");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // The child starts with default signal dispositions and an empty mask, whatever the test did.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return base::Fail("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

// Waits for `pid` until `deadline`; returns the wait status, or nullopt when it is still running.
// `peakKiB`, when given, receives the child's largest resident set.
std::optional<int> WaitUntil(pid_t pid, Clock::time_point deadline, long* peakKiB = nullptr) {
  for (;;) {
    int status = 0;
    rusage usage{};
    pid_t r = ::wait4(pid, &status, WNOHANG, &usage);
    if (r == pid && peakKiB) *peakKiB = usage.ru_maxrss;
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return 0;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ovra-test-XXXXXX";
  if (char* made = ::mkdtemp(tmpl.data())) path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& content) const {
  fs::path p = fs::path(path_) / name;
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  std::ofstream(p, std::ios::binary) << content;
  return p.string();
}

std::string BuildPath(const std::string& name) { return std::string(OVRA_BUILD_DIR) + "/" + name; }

std::map<std::string, std::string> MinimalEnv(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}, {"HOME", "/nonexistent"}, {"TZ", "UTC"}};
  for (const auto& [k, v] : extra) env[k] = v;
  return env;
}

RunResult Run(const RunOptions& options) { return RunMeasured(options).result; }

MeasuredRun RunMeasured(const RunOptions& options, bool stderrTerminal) {
  MeasuredRun measured;
  RunResult& result = measured.result;
  ::signal(SIGPIPE, SIG_IGN);  // a child that exits early must not kill the test writing its stdin
  Fd inR, inW, outR, outW, errR, errW;
  bool made = MakePipe(inR, inW) && MakePipe(outR, outW);
  if (made && stderrTerminal) {
    made = ::openpty(&errR.fd, &errW.fd, nullptr, nullptr, nullptr) == 0;
    if (made) {
      ::fcntl(errR.fd, F_SETFD, FD_CLOEXEC);
      ::fcntl(errW.fd, F_SETFD, FD_CLOEXEC);
    }
  } else if (made) {
    made = MakePipe(errR, errW);
  }
  if (!made) {
    result.err = std::string("pipe: ") + std::strerror(errno);
    return measured;
  }
  auto pid = Spawn(options.argv, options.env, options.cwd, inR.fd, outW.fd, errW.fd);
  if (!pid) {
    result.err = pid.error().text;
    return measured;
  }
  inR.Close();
  outW.Close();
  errW.Close();
  ::fcntl(inW.fd, F_SETFL, O_NONBLOCK);
  if (options.stdinText.empty()) inW.Close();

  const auto deadline = Clock::now() + options.timeout;
  size_t written = 0;
  char buf[65536];
  while (outR.fd >= 0 || errR.fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outR.fd >= 0) fds[outIdx = n++] = {outR.fd, POLLIN, 0};
    if (errR.fd >= 0) fds[errIdx = n++] = {errR.fd, POLLIN, 0};
    if (inW.fd >= 0) fds[inIdx = n++] = {inW.fd, POLLOUT, 0};
    int ready = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(left, 100)));
    if (ready < 0 && errno != EINTR) break;
    auto drain = [&](int idx, Fd& fd, std::string& into) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(fd.fd, buf, sizeof buf);
      if (got > 0) {
        into.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fd.Close();
      }
    };
    drain(outIdx, outR, result.out);
    drain(errIdx, errR, result.err);
    if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = ::write(inW.fd, options.stdinText.data() + written, options.stdinText.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      if (put < 0 && errno != EAGAIN && errno != EINTR) inW.Close();
      if (written == options.stdinText.size()) inW.Close();
    }
  }
  inW.Close();
  auto status = WaitUntil(*pid, deadline, &measured.peakRssKiB);
  if (!status) {
    ::kill(*pid, SIGKILL);
    result.timedOut = true;
    status = WaitUntil(*pid, Clock::now() + std::chrono::seconds(10), &measured.peakRssKiB);
  }
  if (status && WIFEXITED(*status)) result.exitStatus = WEXITSTATUS(*status);
  if (status && WIFSIGNALED(*status)) result.signal = WTERMSIG(*status);
  return measured;
}

base::Result<std::unique_ptr<StandIn>> StandIn::Start(const std::vector<std::string>& args) {
  std::unique_ptr<StandIn> s(new StandIn());
  char tmpl[] = "/tmp/ovra-standin-log-XXXXXX";
  int logFd = ::mkstemp(tmpl);
  if (logFd < 0) return base::Fail(std::string("mkstemp: ") + std::strerror(errno));
  Fd log(logFd);
  s->logPath_ = tmpl;
  Fd devnull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  Fd outR, outW;
  if (!MakePipe(outR, outW)) return base::Fail(std::string("pipe: ") + std::strerror(errno));
  std::vector<std::string> argv = {BuildPath("ovralyn-standin")};
  argv.insert(argv.end(), args.begin(), args.end());
  auto pid = Spawn(argv, MinimalEnv(), "", devnull.fd, outW.fd, log.fd);
  if (!pid) return std::unexpected(pid.error());
  s->pid_ = *pid;
  outW.Close();

  // The first line of standard output names the port.
  std::string line;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{outR.fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char c[256];
    ssize_t got = ::read(outR.fd, c, sizeof c);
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
  if (pid_ < 0) return 0;
  ::kill(pid_, SIGTERM);
  auto status = WaitUntil(pid_, Clock::now() + std::chrono::seconds(10));
  if (!status) {
    ::kill(pid_, SIGKILL);
    status = WaitUntil(pid_, Clock::now() + std::chrono::seconds(10));
  }
  pid_ = -1;
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::string StandIn::BaseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string StandIn::Log() const { return ReadFile(logPath_); }

base::json::Value StandIn::GetJSON(const std::string& path) const {
  auto client = base::http::NewCurlClient();
  auto r = client->Do({"GET", BaseURL() + path, {}, {}});
  if (!r || r->status != 200) return base::json::Value();
  base::json::Value v = base::json::Parse(r->body);
  return v.is_discarded() ? base::json::Value() : v;
}

base::json::Value StandIn::Requests() const { return GetJSON("/_standin/requests"); }

base::json::Value StandIn::Requests(const std::string& kind) const {
  base::json::Value out = base::json::Value::array();
  base::json::Value all = Requests();
  if (!all.is_array()) return out;
  for (auto& r : all)
    if (r.value("kind", "") == kind) out.push_back(r);
  return out;
}

base::json::Value StandIn::Records() const { return GetJSON("/_standin/records"); }

base::Result<> StandIn::SetAnswer(const std::string& kind, int status, std::optional<std::string> body) const {
  base::json::Value v = {{"kind", kind}, {"status", status}};
  if (body) v["body"] = *body;
  auto client = base::http::NewCurlClient();
  auto r = client->Do({"POST", BaseURL() + "/_standin/answers", {{"Content-Type", "application/json"}}, base::json::Write(v)});
  if (!r) return std::unexpected(r.error());
  if (r->status != 200) return base::Fail("the stand-in refused the answer: " + r->body);
  return {};
}

std::string StandIn::ReportTask(const std::string& projectKey) const {
  auto client = base::http::NewCurlClient();
  auto r = client->Do({"GET", BaseURL() + "/_standin/sonar/report-task?projectKey=" + base::url::QueryEscape(projectKey), {}, {}});
  return r && r->status == 200 ? r->body : std::string();
}

}  // namespace support
