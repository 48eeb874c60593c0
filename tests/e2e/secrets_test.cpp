// End to end: no secret the plug-in holds ever leaves it except in the request that needs it. Every
// command runs against the stand-in with tracing on, to standard error and to a file, and nothing
// it writes (terminal, trace, files beside the configuration) may contain the access token, the
// refresh token, the SonarQube token or that token's Basic form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/base64.h"
#include "base/json.h"
#include "support/files.h"
#include "support/ovra_run.h"

namespace {

namespace fs = std::filesystem;

const std::string kRefreshSecret = "e2e-REFRESH-secret-91c4";
const std::string kSonarSecret = "squ_e2e-SONAR-secret-5d20";

struct Command {
  std::string name;
  std::vector<std::string> args;
  std::string requestKind;  // the stand-in route the command must reach with a credential
};

std::vector<Command> Commands() {
  return {
      {"build record",
       {"publishbuildrecord", "--branch", "main", "--repositoryurl", "https://git.example/r", "--commitid", "abc",
        "--status", "pass", "--buildnumber", "1", "--logicalappname", "app"},
       "build"},
      {"deploy record", {"publishdeployrecord", "-E", "qa", "-S", "pass", "-N", "1", "-L", "app"}, "deployment"},
      {"gate", {"evaluategate", "-P", "policy", "-N", "1", "-L", "app"}, "gate"},
      {"test record",
       {"publishtestrecord", "--filelocation", "results.xml", "--type", "unittest", "--logicalappname", "app",
        "--buildnumber", "1"},
       "test"},
      {"sonarqube test record",
       {"publishtestrecord", "--filelocation", "report-task.txt", "--type", "sonarqube", "--logicalappname", "app",
        "--buildnumber", "1", "--sqtoken", kSonarSecret, "--env", "qa"},
       "sonar-task"},
  };
}

using support::ReadFile;

// The host's own configuration files hold the tokens by design.
bool IsHostConfiguration(const fs::path& dir, const fs::path& p) {
  const fs::path rel = p.lexically_relative(dir);
  return rel == "config.json" || rel == fs::path(".cf") / "config.json";
}

void ExpectNoSecret(const std::string& where, const std::string& text) {
  const std::string secrets[] = {support::kTestTokenSecret, kRefreshSecret, kSonarSecret,
                                 base::base64::Encode(kSonarSecret + ":")};
  for (const std::string& secret : secrets) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " found in " << where;
  }
}

TEST(SecretsE2E, NoTokenInOutputTraceOrFiles) {
  for (const Command& c : Commands()) {
    for (bool toFile : {false, true}) {
      SCOPED_TRACE(c.name + (toFile ? ", trace to a file" : ", trace to standard error"));
      auto started = support::OvraRun::Start({"--sonar-token", kSonarSecret, "--sonar-issues", "1"});
      ASSERT_TRUE(started) << started.error().text;
      support::OvraRun& ovra = **started;
      const fs::path dir = ovra.dir().path();
      ovra.dir().Write("config.json", base::json::Write(base::json::Value{{"IAMToken", support::kTestToken},
                                                                          {"IAMRefreshToken", kRefreshSecret}}));
      ovra.dir().Write("results.xml", R"(<?xml version="1.0"?><testsuite tests="1"><testcase name="a"/></testsuite>)");
      ovra.dir().Write("report-task.txt", ovra.standin().ReportTask("demo"));
      const fs::path traceFile = dir / "trace.log";

      support::RunResult r = ovra.Run(c.args, {{"NIMBRA_TRACE", toFile ? traceFile.string() : std::string("true")}});
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
      // The credential was really used, so a leak had its chance.
      EXPECT_FALSE(ovra.standin().Requests(c.requestKind).empty()) << r.out << r.err;

      ExpectNoSecret("standard output", r.out);
      ExpectNoSecret("standard error", r.err);
      const std::string trace = toFile ? ReadFile(traceFile) : r.err;
      EXPECT_NE(trace.find("REQUEST"), std::string::npos) << "no trace written:\n" << trace;
      for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file() || IsHostConfiguration(dir, entry.path())) continue;
        ExpectNoSecret(entry.path().string(), ReadFile(entry.path()));
      }
    }
  }
}

}  // namespace
