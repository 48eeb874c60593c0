// End to end: hostile names, links and servers against build/ovra and build/nimbra. Each test
// replays an attack the way it was first seen: credentials must stay with the server they belong
// to, values must keep the shape of the paths and queries they go into, files outside the working
// directory and the host's own files must stay untouched, and names must not forge output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/json.h"
#include "support/config_test_env.h"
#include "support/local_server.h"
#include "support/nimbra_home.h"
#include "support/ovra_run.h"
#include "support/test_ca.h"

namespace {

namespace fs = std::filesystem;
using base::json::Value;

using support::ReadFile;

std::unique_ptr<support::OvraRun> Start(std::vector<std::string> args = {}) {
  auto started = support::OvraRun::Start(std::move(args));
  EXPECT_TRUE(started) << started.error().text;
  return started ? std::move(*started) : nullptr;
}

const std::string kXml = R"(<?xml version="1.0"?><testsuite tests="1"><testcase name="a"/></testsuite>)";

// "-N .. -L .." once reached /dlms/v3/toolchainids/tc-1/builds: dot segments of the application
// name and the build number now arrive encoded, for every command that puts them in a path.
TEST(HostileInputE2E, DotSegmentsInApplicationAndBuildKeepThePath) {
  auto ovra = Start();
  ASSERT_TRUE(ovra);
  ovra->dir().Write("results.xml", kXml);
  struct Case {
    std::vector<std::string> args;
    std::string kind, target;
  } cases[] = {
      {{"publishbuildrecord", "-B", "main", "-R", "https://git.example/r", "-C", "abc", "-S", "pass", "-N", "..", "-L",
        ".."},
       "build",
       "/dlms/v3/toolchainids/tc-1/buildartifacts/%252E%252E/builds"},
      {{"publishdeployrecord", "-E", "qa", "-S", "pass", "-N", ".", "-L", ".."},
       "deployment",
       "/dlms/v3/toolchainids/tc-1/buildartifacts/%252E%252E/builds/%252E/deployments"},
      {{"publishtestrecord", "-F", "results.xml", "-T", "unittest", "-N", "..", "-L", "."},
       "test",
       "/dlms/v3/toolchainids/tc-1/buildartifacts/%252E/builds/%252E%252E/results"},
      {{"evaluategate", "-P", "p", "-N", "..", "-L", ".."},
       "gate",
       "/gate/api/v5/toolchainids/tc-1/buildartifacts/%252E%252E/builds/%252E%252E/policies/p/decisions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    support::RunResult r = ovra->Run(c.args);
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    Value got = ovra->standin().Requests(c.kind);
    ASSERT_EQ(got.size(), 1u) << base::json::Write(ovra->standin().Requests());
    EXPECT_EQ(got[0]["target"], c.target);
  }
  // The build record is stored under the application "..", not under the toolchain.
  Value records = ovra->standin().Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0]["kind"], "build");
  EXPECT_EQ(records[0]["app"], "..");
}

// A link named SQData_<key>.json to a file outside the working directory: the summary replaces
// the link, the file it pointed to keeps its bytes.
TEST(HostileInputE2E, SummaryReplacesALinkAtItsName) {
  auto ovra = Start({"--sonar-token", "sq-secret"});
  ASSERT_TRUE(ovra);
  support::TempDir outside;
  const std::string victim = outside.Write("victim.txt", "precious");
  const fs::path summary = fs::path(ovra->dir().path()) / "SQData_demo.json";
  ASSERT_EQ(::symlink(victim.c_str(), summary.c_str()), 0);
  ovra->dir().Write("report-task.txt", ovra->standin().ReportTask("demo"));

  support::RunResult r = ovra->Run({"publishtestrecord", "-F", "report-task.txt", "-T", "sonarqube", "-N", "1", "-L",
                                    "app", "--sqtoken", "sq-secret"});
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("ovra: Successfully uploaded SQData_demo.json\nOK\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(summary));
  EXPECT_TRUE(ReadFile(summary).starts_with(R"({"qualityGate":)")) << ReadFile(summary);
  EXPECT_EQ(ovra->standin().Requests("test").size(), 1u);
}

// A result wildcard that selects a link to the host's config.json: that file gets a FAILED block
// and is never sent; the other results go on.
TEST(HostileInputE2E, HostFilesAmongResultsAreNotUploaded) {
  auto ovra = Start();
  ASSERT_TRUE(ovra);
  const fs::path dir = ovra->dir().path();
  ovra->dir().Write("results/a.xml", kXml);
  ASSERT_EQ(::symlink("../config.json", (dir / "results/b.json").c_str()), 0);
  ovra->dir().Write("results/c.json", R"({"failures":0})");

  support::RunResult r = ovra->Run({"publishtestrecord", "-F", "results/*", "-T", "fvt", "-N", "1", "-L", "app"});
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  const std::string real = fs::canonical(dir / "config.json").string();
  EXPECT_EQ(r.out,
            "ovra: Successfully uploaded results/a.xml\nOK\n"
            "FAILED\novra: The specified file: results/b.json is the host's own file " +
                real +
                ", which holds its login. File ignored.\n\n"
                "ovra: Successfully uploaded results/c.json\nOK\n");
  Value sent = ovra->standin().Requests("test");
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& req : sent) {
    EXPECT_EQ(req["body"].get<std::string>().find("IAMToken"), std::string::npos);
    EXPECT_NE(req["json"]["test_artifact"], "b.json");
  }
}

// A link to /dev/zero and a file above OVRA_MAX_RESULT_FILE_BYTES among the results: each gets a
// FAILED block and is not sent; the file within the limit still goes. A limit that is not a whole
// number of bytes stops the run before its first request.
TEST(HostileInputE2E, EndlessAndOversizedResultFilesAreNotSent) {
  auto ovra = Start();
  ASSERT_TRUE(ovra);
  const fs::path dir = ovra->dir().path();
  ovra->dir().Write("results/a.xml", kXml);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "results/b.xml").c_str()), 0);
  ovra->dir().Write("results/c.json", R"({"failures":0,"padding":")" + std::string(200, 'p') + R"("})");
  const std::vector<std::string> args = {"publishtestrecord", "-F", "results/*", "-T", "fvt", "-N", "1", "-L", "app"};

  support::RunResult r = ovra->Run(args, {{"OVRA_MAX_RESULT_FILE_BYTES", std::to_string(kXml.size())}});
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "ovra: Successfully uploaded results/a.xml\nOK\n"
            "FAILED\nFailed to read the file results/b.xml Error: read results/b.xml: is a device, not a file\n\n"
            "FAILED\nFailed to read the file results/c.json Error: read results/c.json: larger than the limit of " +
                std::to_string(kXml.size()) + " bytes (OVRA_MAX_RESULT_FILE_BYTES)\n\n");
  Value sent = ovra->standin().Requests("test");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["json"]["test_artifact"], "a.xml");

  for (const std::string bad : {"0", "-1", "+5", "1k", " 5", "18446744073709551616"}) {
    SCOPED_TRACE("OVRA_MAX_RESULT_FILE_BYTES=" + bad);
    support::RunResult refused = ovra->Run(args, {{"OVRA_MAX_RESULT_FILE_BYTES", bad}});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "configuration error: OVRA_MAX_RESULT_FILE_BYTES must be a whole number of bytes from 1 up, got \"" +
                  bad + "\"\n");
  }
  EXPECT_EQ(ovra->standin().Requests("test").size(), 1u);
}

// A report-task file with a project key that holds "&" and "=": the key stays one query value.
TEST(HostileInputE2E, ProjectKeyCannotAddQueryParameters) {
  auto ovra = Start();
  ASSERT_TRUE(ovra);
  const std::string key = "p&metricKeys=x&componentKey=evil";
  ovra->dir().Write("report-task.txt", ovra->standin().ReportTask(key));
  support::RunResult r = ovra->Run(
      {"publishtestrecord", "-F", "report-task.txt", "-T", "sonarqube", "-N", "1", "-L", "app", "--sqtoken", "t"});
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  const std::string escaped = "p%26metricKeys%3Dx%26componentKey%3Devil";
  EXPECT_TRUE(r.out.starts_with(ovra->standin().BaseURL() +
                                "/sonar/api/issues/search?statuses=OPEN&projectKeys=" + escaped + "&ps=250&p=1\n"))
      << r.out;
  Value measures = ovra->standin().Requests("sonar-measures");
  ASSERT_EQ(measures.size(), 1u);
  const std::string query = measures[0]["query"];
  EXPECT_TRUE(query.starts_with("metricKeys=reliability_rating,security_rating,sqale_rating&componentKey=" + escaped +
                                "&analysisId="))
      << query;
  Value issues = ovra->standin().Requests("sonar-issues");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0]["query"], "statuses=OPEN&projectKeys=" + escaped + "&ps=250&p=1");
}

// A report-task file whose ceTaskUrl names another server: the collection fails before the token
// is sent anywhere.
TEST(HostileInputE2E, TaskURLOnAnotherServerGetsNoToken) {
  auto ovra = Start();
  ASSERT_TRUE(ovra);
  support::LocalServer other;
  std::atomic<int> hits{0};
  other.http().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content(R"({"task":{"status":"SUCCESS","analysisId":"A"}})", "application/json");
  });
  other.Start();
  const std::string sonar = ovra->standin().BaseURL() + "/sonar";
  const std::string task = other.URL("/api/ce/task?id=t");
  ovra->dir().Write("report-task.txt", "projectKey=demo\nserverUrl=" + sonar + "\nceTaskUrl=" + task + "\n");
  support::RunResult r = ovra->Run({"publishtestrecord", "-F", "report-task.txt", "-T", "sonarqube", "-N", "1", "-L",
                                    "app", "--sqtoken", "sq-secret"});
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "FAILED\novra: publishtestrecord failed, error: Failed to query Sonarqube server " + task +
                       " Error: the URL is not on the SonarQube server of the report-task file (" +
                       ovra->standin().BaseURL() + "), so the token is not sent to it\n\n");
  EXPECT_EQ(hits.load(), 0);
  EXPECT_TRUE(ovra->standin().Requests("sonar-task").empty());
  EXPECT_FALSE(fs::exists(fs::path(ovra->dir().path()) / "SQData_demo.json"));
}

// A result file named "a<LF>OK<LF>b.json" once printed a forged OK line; names with control
// characters are printed escaped, on their own line only.
TEST(HostileInputE2E, FileNamesCannotForgeOutput) {
  auto ovra = Start();
  ASSERT_TRUE(ovra);
  ovra->dir().Write("r/a\nOK\nb.json", R"({"failures":0})");
  ovra->dir().Write("r/\x1b[31mred.txt", "x");
  support::RunResult r = ovra->Run({"publishtestrecord", "-F", "r/*", "-T", "fvt", "-N", "1", "-L", "app"});
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  // Files go in byte order of their names: the escape character sorts first.
  EXPECT_EQ(r.out,
            "FAILED\nThe format(mime) of the file r/\\x1b[31mred.txt is not supported\n\n"
            "ovra: Successfully uploaded r/a\\nOK\\nb.json\nOK\n");
  // The record itself carries the real name.
  Value sent = ovra->standin().Requests("test");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["json"]["test_artifact"], "a\nOK\nb.json");
}

// An HTTPS broker that redirects to plain HTTP (same host): refused before anything, the token
// least of all, goes out in clear text.
TEST(HostileInputE2E, RedirectFromHTTPSToHTTPIsRefused) {
  support::TestCA ca;
  ASSERT_TRUE(ca.ok);
  auto plain = support::StandIn::Start();
  ASSERT_TRUE(plain) << plain.error().text;
  const std::string downgraded = (*plain)->BaseURL() + "/globalauth/toolchainids/tc-1";
  auto ovra = Start({"--tls-cert", ca.cert, "--tls-key", ca.key, "--answer", "discovery=302", "--answer-location",
                     "discovery=" + downgraded});
  ASSERT_TRUE(ovra);
  const std::string broker = "https://127.0.0.1:" + std::to_string(ovra->standin().port());
  support::RunResult r = ovra->Run({}, {{"OVRA_BROKER_URL_PROD", broker}, {"SSL_CERT_FILE", ca.ca}});
  EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "FAILED\novra: Failed: GET \"" + downgraded +
                       "\": refused a redirect from https to http: the exchange would continue unencrypted\n\n");
  EXPECT_TRUE((*plain)->Requests().empty()) << base::json::Write((*plain)->Requests());
}

// `nimbra login` against a token service that answers 307 to another server: the API key is not
// posted there.
TEST(HostileInputE2E, LoginIsNotRepostedToAnotherOrigin) {
  support::LocalServer elsewhere("localhost");
  std::atomic<int> reposted{0};
  elsewhere.http().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++reposted;
    res.set_content(R"({"access_token":"x","refresh_token":"y","token_type":"Bearer","expires_in":3600})",
                    "application/json");
  });
  elsewhere.Start();
  for (int status : {307, 308}) {
    SCOPED_TRACE(status);
    support::LocalServer iam;
    iam.http().Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", elsewhere.URL(req.path));
    });
    iam.Start();
    support::NimbraHome home;
    support::RunResult r = home.Nimbra({"login", "-a", iam.URL(), "--apikey", "the-api-key"});
    EXPECT_NE(r.exitStatus, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("refused a " + std::to_string(status) + " redirect to another origin (" + elsewhere.URL() +
                         "): it would send the request body there"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("the-api-key"), std::string::npos);
    EXPECT_FALSE(fs::exists(home.MainFile()));
  }
  EXPECT_EQ(reposted.load(), 0);
}

}  // namespace
