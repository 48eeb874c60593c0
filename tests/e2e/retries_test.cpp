// End to end: sending requests again on a bad network day (OVRA_RETRIES, OVRA_RETRY_BUDGET), the
// SonarQube wait (OVRA_SONAR_WAIT), against a scripted flaky front of the stand-in. Only what cannot
// store a record twice is sent again; standard output is what a run without trouble prints; each
// wait is one line on standard error. Times are never asserted beyond loose bounds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "base/json.h"
#include "support/files.h"
#include "support/flaky_front.h"
#include "support/ovra_run.h"
#include "support/test_ca.h"

namespace {

using base::json::Value;
using support::EnvChanges;
using support::FlakyFront;
using Steps = std::map<std::string, std::vector<FlakyFront::Step>>;

const std::string kExitLine = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Exit)";
const std::vector<std::string> kGate = {"evaluategate", "-P",  "prod", "-N",       "42",
                                        "-L",           "app", "-E",   "unittest", "--forcedecision"};
const std::vector<std::string> kBuild = {"publishbuildrecord",
                                         "-B",
                                         "main",
                                         "-R",
                                         "https://git.example/app.git",
                                         "-C",
                                         "abc123",
                                         "-S",
                                         "pass",
                                         "-N",
                                         "42",
                                         "-L",
                                         "app"};
const std::vector<std::string> kDeploy = {"publishdeployrecord", "-E", "prod", "-S", "pass", "-N", "42", "-L", "app"};
const std::vector<std::string> kTests = {
    "publishtestrecord", "-F", "results/*.xml", "-T", "unittest", "-N", "42", "-L", "app"};
const std::vector<std::string> kSonar = {
    "publishtestrecord", "-F", "report-task.txt", "-T", "sonarqube", "-K", "tok", "-N", "42", "-L", "app"};

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A stand-in with a flaky front: the brokers point at the front, the result files and a
// report-task file (naming the front) lie in the run's directory.
struct Flaky {
  std::unique_ptr<support::OvraRun> ovra;
  std::unique_ptr<FlakyFront> front;

  static Flaky Start(const Steps& steps = {}) {
    Flaky f;
    auto started = support::OvraRun::Start();
    if (!started) {
      ADD_FAILURE() << started.error().text;
      return f;
    }
    f.ovra = std::move(*started);
    // The gate decides to proceed, so that a forced gate that gets its decision ends with 0.
    EXPECT_TRUE(f.ovra->standin().SetAnswer("gate", 200, R"({"decision_id":"d-1","contents":{"proceed":true}})"));
    f.front = std::make_unique<FlakyFront>(f.ovra->standin().BaseURL());
    for (const auto& [kind, script] : steps) f.front->Script(kind, script);
    for (const char* name : {"a.xml", "b.xml", "c.xml", "d.xml"})
      f.ovra->dir().Write(std::string("results/") + name, std::string("<testsuite name=\"") + name + "\"/>");
    f.ovra->dir().Write("report-task.txt",
                        ReplaceAll(f.ovra->standin().ReportTask("demo"), f.ovra->standin().BaseURL(), f.front->URL()));
    return f;
  }

  EnvChanges Env(EnvChanges changes = {}) const {
    for (const char* broker : {"OVRA_BROKER_URL_DEV", "OVRA_BROKER_URL_STAGING", "OVRA_BROKER_URL_PROD"})
      changes.emplace(broker, front->URL());
    return changes;
  }
  support::RunResult Run(const std::vector<std::string>& args, const EnvChanges& changes = {}) const {
    return ovra->Run(args, Env(changes));
  }
  size_t Records() const { return ovra->standin().Records().size(); }
  // Standard output of the same command in a fresh set-up without trouble and without retries.
  static std::string CleanOut(const std::vector<std::string>& args) {
    Flaky clean = Start();
    if (!clean.ovra) return "<no stand-in>";
    support::RunResult r = clean.Run(args);
    return ReplaceAll(r.out, clean.front->URL(), "FRONT");
  }
  std::string Out(const support::RunResult& r) const { return ReplaceAll(r.out, front->URL(), "FRONT"); }
};

// The plug-in started in the background with its output in files, for tests that act while it
// waits (start a server, interrupt it).
class Background {
 public:
  Background(const support::OvraRun& ovra, const std::vector<std::string>& args, const EnvChanges& changes)
      : out_(ovra.dir().str("bg.out")), err_(ovra.dir().str("bg.err")) {
    std::vector<std::string> argv = support::PluginCommand();
    argv.insert(argv.end(), args.begin(), args.end());
    auto env = ovra.Env(changes);
    support::AddRunnerEnv(env);
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto pid = support::Spawn(argv, env, ovra.dir().path(), in, out, err);
    ::close(in);
    ::close(out);
    ::close(err);
    if (pid) pid_ = *pid;
    EXPECT_TRUE(pid) << pid.error().text;
  }
  ~Background() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      support::WaitUntil(pid_, support::Clock::now() + std::chrono::seconds(10));
    }
  }

  // Waits until standard error holds `text`; false when the program ended or `limit` passed first.
  bool WaitForErr(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto until = support::Clock::now() + limit;
    while (support::Clock::now() < until) {
      if (Err().find(text) != std::string::npos) return true;
      if (pid_ <= 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Signal(int sig) const { ::kill(pid_, sig); }
  // Waits for the end, at most `limit`; the result as support::Run gives it (timedOut when killed).
  support::RunResult Finish(std::chrono::seconds limit = std::chrono::seconds(120)) {
    support::RunResult r;
    auto status = support::WaitUntil(pid_, support::Clock::now() + limit);
    if (!status) {
      ::kill(pid_, SIGKILL);
      status = support::WaitUntil(pid_, support::Clock::now() + std::chrono::seconds(10));
      r.timedOut = true;
    }
    pid_ = -1;
    if (status && WIFEXITED(*status)) r.exitStatus = WEXITSTATUS(*status);
    if (status && WIFSIGNALED(*status)) r.signal = WTERMSIG(*status);
    r.out = support::ReadFile(out_);
    r.err = Err();
    return r;
  }

 private:
  std::string Err() const { return support::ReadFile(err_); }

  std::string out_, err_;
  pid_t pid_ = -1;
};

// Each case runs one command against a front that misbehaves as scripted. Expected: the exit
// status, how many requests of each kind reached the front, how many records were stored, the
// lines on standard error (regular expressions, FRONT standing for the front's address), and either
// the standard output of a run without trouble or the beginning of the output.
TEST(RetriesE2E, ScriptedFailuresAreSentAgainOnlyWhenSafe) {
  using S = FlakyFront;
  const std::string gateURL =
      R"(ovra: POST FRONT/gate/api/v5/toolchainids/tc-1/buildartifacts/app/builds/42/policies/prod/decisions: )";
  const std::string taskURL = R"(ovra: GET FRONT/sonar/api/ce/task: )";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Steps steps;
    EnvChanges env;
    int wantStatus;
    std::map<std::string, int> wantSeen;
    size_t wantRecords;
    std::vector<std::string> wantErr;  // regular expressions, one per line
    std::string wantOutStart;          // "": the output of a run without trouble
  };
  const std::vector<Case> cases = {
      {"gate 503, then a decision",
       kGate,
       {{"gate", {S::Answer(503)}}},
       {{"OVRA_RETRIES", "3"}},
       0,
       {{"gate", 2}},
       0,
       {gateURL + R"(503 Service Unavailable; trying again in 1 s \(1 of 3\))"},
       ""},
      {"discovery 502 and 504, then the record",
       kBuild,
       {{"discovery", {S::Answer(502), S::Answer(504)}}},
       {{"OVRA_RETRIES", "2"}},
       0,
       {{"discovery", 3}, {"build", 1}},
       1,
       {R"(ovra: GET FRONT/globalauth/toolchainids/tc-1: 502 Bad Gateway; trying again in 1 s \(1 of 2\))",
        R"(ovra: GET FRONT/globalauth/toolchainids/tc-1: 504 Gateway Timeout; trying again in [12] s \(2 of 2\))"},
       ""},
      {"Retry-After: 2 is waited",
       kGate,
       {{"gate", {S::Answer(429, "2")}}},
       {{"OVRA_RETRIES", "1"}},
       0,
       {{"gate", 2}},
       0,
       {gateURL + R"(429 Too Many Requests; trying again in 2 s \(1 of 1\))"},
       ""},
      {"Retry-After past the budget: given up at once, no decision (4)",
       kGate,
       {{"gate", {S::Answer(503, "120")}}},
       {{"OVRA_RETRIES", "3"}},
       4,
       {{"gate", 1}},
       0,
       {gateURL + "503 Service Unavailable; the service asked to wait 120 s, more than the 60 s left of "
                  "OVRA_RETRY_BUDGET; not trying again",
        kExitLine},
       "FAILED\novra: Failed to evaluate gate, the flaky front answers 503\n\n"},
      {"a 500 is not sent again",
       kGate,
       {{"gate", {S::Answer(500)}}},
       {{"OVRA_RETRIES", "3"}},
       4,
       {{"gate", 1}},
       0,
       {kExitLine},
       "FAILED\novra: Failed to evaluate gate, the flaky front answers 500\n\n"},
      {"the budget runs out",
       kGate,
       {{"gate", std::vector<S::Step>(12, S::Answer(503, "1"))}},
       {{"OVRA_RETRIES", "10"}, {"OVRA_RETRY_BUDGET", "2"}},
       4,
       {{"gate", 3}},
       0,
       {gateURL + R"(503 Service Unavailable; trying again in 1 s \(1 of 10\))",
        gateURL + R"(503 Service Unavailable; trying again in 1 s \(2 of 10\))",
        gateURL + "503 Service Unavailable; the service asked to wait 1 s, more than the 0 s left of "
                  "OVRA_RETRY_BUDGET; not trying again",
        kExitLine},
       "FAILED\novra: Failed to evaluate gate, the flaky front answers 503\n\n"},
      {"the tries run out",
       kGate,
       {{"gate", std::vector<S::Step>(3, S::Answer(504))}},
       {{"OVRA_RETRIES", "1"}},
       4,
       {{"gate", 2}},
       0,
       {gateURL + R"(504 Gateway Timeout; trying again in 1 s \(1 of 1\))", kExitLine},
       "FAILED\novra: Failed to evaluate gate, the flaky front answers 504\n\n"},
      {"a question cut off before its answer is asked again",
       kGate,
       {{"gate", {S::DropBefore()}}},
       {{"OVRA_RETRIES", "2"}},
       0,
       {{"gate", 2}},
       0,
       {gateURL + R"(the connection was lost before the answer; trying again in 1 s \(1 of 2\))"},
       ""},
      {"a record reset after its body: not sent again, stored once",
       kBuild,
       {{"build", {S::DropAfter()}}},
       {{"OVRA_RETRIES", "3"}},
       0,
       {{"build", 1}},
       1,
       {},
       "FAILED\novra: Failed to publish build record to Ovralyn POST "},
      {"a record answered 503: not sent again",
       kDeploy,
       {{"deployment", {S::Answer(503)}}},
       {{"OVRA_RETRIES", "3"}},
       0,
       {{"deployment", 1}},
       0,
       {},
       "FAILED\n"},
      {"a test record reset after its body: not sent again, the other files go on",
       kTests,
       {{"test", {S::DropAfter()}}},
       {{"OVRA_RETRIES", "3"}},
       0,
       {{"test", 4}},
       4,
       {},
       "FAILED\novra: Failed to upload results/a.xml to DLMS, Error: POST "},
      {"a SonarQube poll answered 503 is polled again",
       kSonar,
       {{"sonar-task", {S::Answer(503)}}},
       {{"OVRA_RETRIES", "1"}},
       0,
       {{"sonar-task", 2}, {"test", 1}},
       1,
       {taskURL + R"(503 Service Unavailable; trying again in 1 s \(1 of 1\))"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flaky flaky = Flaky::Start(c.steps);
    ASSERT_TRUE(flaky.ovra);
    support::RunResult r = flaky.Run(c.args, c.env);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitStatus, c.wantStatus) << r.out << r.err;
    for (const auto& [kind, n] : c.wantSeen) EXPECT_EQ(flaky.front->Seen(kind), n) << kind;
    EXPECT_EQ(flaky.Records(), c.wantRecords);
    const std::string out = flaky.Out(r);
    if (c.wantOutStart.empty()) {
      EXPECT_EQ(out, Flaky::CleanOut(c.args));
    } else {
      EXPECT_TRUE(out.starts_with(c.wantOutStart)) << out;
    }
    std::vector<std::string> err = Lines(ReplaceAll(r.err, flaky.front->URL(), "FRONT"));
    ASSERT_EQ(err.size(), c.wantErr.size()) << r.err;
    for (size_t i = 0; i < err.size(); ++i) {
      EXPECT_TRUE(std::regex_match(err[i], std::regex(c.wantErr[i]))) << err[i] << "\n  !~ " << c.wantErr[i];
    }
  }
}

// Unset or 0, every request is made once, whatever the failure, with today's output.
TEST(RetriesE2E, WithoutTheSettingEveryRequestIsMadeOnce) {
  for (const EnvChanges& env : {EnvChanges{}, EnvChanges{{"OVRA_RETRIES", "0"}}, EnvChanges{{"OVRA_RETRIES", ""}}}) {
    SCOPED_TRACE(env.empty() ? "unset" : "\"" + *env.begin()->second + "\"");
    Flaky flaky = Flaky::Start({{"gate", {FlakyFront::Answer(503, "1")}}});
    ASSERT_TRUE(flaky.ovra);
    support::RunResult r = flaky.Run(kGate, env);
    EXPECT_EQ(r.exitStatus, 4);
    EXPECT_EQ(flaky.front->Seen("gate"), 1);
    EXPECT_EQ(flaky.Out(r), "FAILED\novra: Failed to evaluate gate, the flaky front answers 503\n\n");
    EXPECT_TRUE(std::regex_match(r.err, std::regex(kExitLine + "\n"))) << r.err;

    Flaky refused = Flaky::Start({{"discovery", {FlakyFront::DropBefore()}}});
    ASSERT_TRUE(refused.ovra);
    r = refused.Run(kBuild, env);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(refused.front->Seen("discovery"), 1);
    EXPECT_EQ(r.err, "");
  }
}

// Several uploads in flight, two of them cut off after their bodies: neither is sent again, each
// is stored once, and the output is in file order.
TEST(RetriesE2E, ConcurrentUploadsNeverSendARecordAgainThatMayHaveArrived) {
  Flaky flaky = Flaky::Start({{"test", {FlakyFront::DropAfter(), FlakyFront::DropAfter()}}});
  ASSERT_TRUE(flaky.ovra);
  support::RunResult r = flaky.Run(kTests, {{"OVRA_RETRIES", "3"}, {"OVRA_UPLOAD_CONCURRENCY", "3"}});
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(flaky.front->Seen("test"), 4);
  EXPECT_EQ(flaky.Records(), 4u);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> reports;
  for (const std::string& line : Lines(r.out)) {
    if (line.starts_with("ovra: ")) reports.push_back(line.substr(0, line.find(" to DLMS")));
  }
  // Each file once, in order, whichever two of them were cut off.
  ASSERT_EQ(reports.size(), 4u) << r.out;
  const char* files[] = {"a.xml", "b.xml", "c.xml", "d.xml"};
  int failed = 0;
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(reports[i].ends_with(std::string("results/") + files[i])) << reports[i];
    failed += reports[i].starts_with("ovra: Failed to upload ");
  }
  EXPECT_EQ(failed, 2);
}

// The broker does not listen yet: discovery is tried again until it does.
TEST(RetriesE2E, RefusedThenListening) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  const std::string closed = support::ClosedPortURL();
  const std::string port = closed.substr(closed.rfind(':') + 1);
  EnvChanges env = {{"OVRA_RETRIES", "6"}};
  for (const char* broker : {"OVRA_BROKER_URL_DEV", "OVRA_BROKER_URL_STAGING", "OVRA_BROKER_URL_PROD"})
    env[broker] = closed;

  Background run(ovra, kBuild, env);
  ASSERT_TRUE(run.WaitForErr("the service could not be reached; trying again in "));
  support::ReleaseClosedPort(closed);
  auto late = support::StandIn::Start({"--port", port, "--token", support::kTestToken});
  ASSERT_TRUE(late) << late.error().text;
  support::RunResult r = run.Finish();
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(r.out, Flaky::CleanOut(kBuild));
  EXPECT_EQ((*late)->Records().size(), 1u);
  for (const std::string& line : Lines(r.err)) {
    EXPECT_TRUE(std::regex_match(line, std::regex("ovra: GET " + closed +
                                                  R"(/globalauth/toolchainids/tc-1: the service could not be )"
                                                  R"(reached; trying again in \d+ s \(\d of 6\))")))
        << line;
  }
}

// With several uploads in flight, each worker sends its own file again while the record store is
// not there yet; the output is the one of a run without trouble, in file order, byte for byte.
TEST(RetriesE2E, ConcurrentUploadsEachSendTheirOwnFileAgain) {
  Flaky flaky = Flaky::Start();
  ASSERT_TRUE(flaky.ovra);
  const std::string base = flaky.ovra->standin().BaseURL();
  const std::string closed = support::ClosedPortURL();
  const std::string port = closed.substr(closed.rfind(':') + 1);
  Value urls = {{"dlms", closed + "/dlms"}, {"gateservice", base + "/gate"},      {"lyrabroker", base},
                {"cfapi", base + "/cfapi"}, {"controlcenter", base + "/console"}, {"envid", "standin-env"}};
  ASSERT_TRUE(flaky.ovra->standin().SetAnswer("discovery", 200, base::json::Write(Value{{"service_urls", urls}})));

  Background run(*flaky.ovra, kTests, {{"OVRA_RETRIES", "6"}, {"OVRA_UPLOAD_CONCURRENCY", "3"}});
  ASSERT_TRUE(run.WaitForErr("the service could not be reached; trying again in "));
  support::ReleaseClosedPort(closed);
  auto store = support::StandIn::Start({"--port", port, "--token", support::kTestToken});
  ASSERT_TRUE(store) << store.error().text;
  support::RunResult r = run.Finish();
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(r.out, Flaky::CleanOut(kTests));
  std::vector<std::string> stored;
  for (const Value& record : (*store)->Requests("test")) stored.push_back(record["json"].value("test_artifact", "?"));
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<std::string>{"a.xml", "b.xml", "c.xml", "d.xml"}));
  for (const std::string& line : Lines(r.err)) {
    EXPECT_TRUE(std::regex_match(line, std::regex("ovra: POST " + closed +
                                                  R"(/dlms/v3/toolchainids/tc-1/buildartifacts/app/builds/42/)"
                                                  R"(results: the service could not be reached; trying again in )"
                                                  R"(\d+ s \(\d of 6\))")))
        << line;
  }
}

// An interrupt during a wait ends the run at once, as an interrupt does at any other moment.
TEST(RetriesE2E, InterruptDuringAWaitEndsTheRunAtOnce) {
  if (support::PluginUnderRunner()) GTEST_SKIP() << "a POSIX signal does not reach a program under the runner";
  Flaky flaky = Flaky::Start({{"gate", {FlakyFront::Answer(503, "50")}}});
  ASSERT_TRUE(flaky.ovra);
  Background run(*flaky.ovra, kGate, flaky.Env({{"OVRA_RETRIES", "2"}}));
  ASSERT_TRUE(run.WaitForErr("trying again in 50 s"));
  const auto interrupted = support::Clock::now();
  run.Signal(SIGINT);
  support::RunResult r = run.Finish(std::chrono::seconds(40));
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_LT(support::Clock::now() - interrupted, std::chrono::seconds(40));
  EXPECT_EQ(flaky.front->Seen("gate"), 1);
  EXPECT_EQ(r.out, "");
}

// A certificate the client does not trust is never worth another try.
TEST(RetriesE2E, ACertificateFailureIsNotSentAgain) {
  support::TestCA ca;
  ASSERT_TRUE(ca.ok);
  auto started = support::OvraRun::Start({"--tls-cert", ca.cert, "--tls-key", ca.key});
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  const std::string https = "https://127.0.0.1:" + std::to_string(ovra.standin().port());
  support::RunResult r = ovra.Run(kBuild, {{"OVRA_RETRIES", "5"},
                                           {"OVRA_BROKER_URL_DEV", https},
                                           {"OVRA_BROKER_URL_STAGING", https},
                                           {"OVRA_BROKER_URL_PROD", https}});
  EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with("FAILED\novra: Failed: GET \"" + https + "/globalauth/toolchainids/tc-1\": ")) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ovra.standin().Records().size(), 0u);
}

// OVRA_SONAR_WAIT bounds the whole wait for the analysis, the polls' own time included: a poll
// that is never answered ends with the wait, as the wait's time-out.
TEST(RetriesE2E, TheSonarQubeWaitBoundsSlowPolls) {
  Flaky flaky = Flaky::Start({{"sonar-task", {FlakyFront::Silent()}}});
  ASSERT_TRUE(flaky.ovra);
  support::RunResult r = flaky.Run(kSonar, {{"OVRA_SONAR_WAIT", "1"}});
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(flaky.Out(r),
            "FAILED\novra: publishtestrecord failed, error: Timed out waiting Sonarqube analysis to be completed, "
            "server FRONT/sonar/api/ce/task?id=task-demo\n\n");
  EXPECT_EQ(flaky.Records(), 0u);
}

// Unusable values stop the run before its first request, as the other OVRA_* settings do.
TEST(RetriesE2E, BadValuesAreRefusedBeforeTheFirstRequest) {
  struct Case {
    std::string variable, value, want;
  };
  const std::string retries = "OVRA_RETRIES must be a whole number from 0 to 10, got ";
  const std::string budget = "OVRA_RETRY_BUDGET must be a whole number of seconds from 0 to 3600, got ";
  const std::string sonar = "OVRA_SONAR_WAIT must be a whole number of seconds from 1 to 3600, got ";
  const std::vector<Case> cases = {
      {"OVRA_RETRIES", "11", retries + "\"11\""},         {"OVRA_RETRIES", "-1", retries + "\"-1\""},
      {"OVRA_RETRIES", "three", retries + "\"three\""},   {"OVRA_RETRIES", "1.0", retries + "\"1.0\""},
      {"OVRA_RETRY_BUDGET", "3601", budget + "\"3601\""}, {"OVRA_RETRY_BUDGET", "1m", budget + "\"1m\""},
      {"OVRA_SONAR_WAIT", "0", sonar + "\"0\""},          {"OVRA_SONAR_WAIT", "3601", sonar + "\"3601\""},
      {"OVRA_SONAR_WAIT", " 60", sonar + "\" 60\""},
  };
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable + "=" + c.value);
    support::RunResult r = ovra.Run(kGate, {{c.variable, c.value}});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "configuration error: " + c.want + "\n");
  }
  EXPECT_EQ(ovra.standin().Requests().size(), 0u);
}

}  // namespace
