// End to end: OVRA_REPORT_FILE (one JSON line per command run, wherever the run ends) and
// OVRA_DRY_RUN (everything but the POST requests), against the stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "base/json.h"
#include "support/ovra_run.h"
#include "support/text.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace report_e2e {

namespace fs = std::filesystem;
using base::json::Value;
using support::EnvChanges;
using support::Replace;
using support::With;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line with its two timestamps checked (whole seconds, "Z" or the local offset) and written
// as TS, so that it can be compared whole: every member, its order and nothing more.
std::string Normalised(std::string line) {
  static const std::regex stamp(R"re("(started|ended)":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)")re");
  EXPECT_EQ(std::distance(std::sregex_iterator(line.begin(), line.end(), stamp), std::sregex_iterator()), 2) << line;
  return std::regex_replace(line, stamp, "\"$1\":\"TS\"");
}

// What a line says of a run, with the members every line has in common filled in.
std::string Line(const std::string& command, const std::string& app, const std::string& build,
                 const std::string& toolchain, bool dryRun, int status, const std::string& outcome,
                 const std::string& message, const std::string& records, const std::string& gate = "null") {
  auto text = [](const std::string& v) { return v == "null" ? v : base::json::Write(Value(v)); };
  return R"({"application":)" + text(app) + R"(,"build":)" + text(build) + R"(,"command":)" + text(command) +
         R"(,"dry_run":)" + (dryRun ? "true" : "false") + R"(,"ended":"TS","exit_status":)" + std::to_string(status) +
         R"(,"gate":)" + gate + R"(,"message":)" + text(message) + R"(,"outcome":")" + outcome +
         R"(","plugin_version":"0.1.4","records":[)" + records + R"(],"schema":1,"started":"TS","toolchain":)" +
         text(toolchain) + "}";
}

// One element of "records".
std::string Record(const std::string& kind, const std::string& outcome, const std::string& status = "null",
                   const std::string& message = "null", const std::string& file = "null",
                   const std::string& type = "null", const std::string& bytes = "null",
                   const std::string& sha256 = "null", const std::string& counts = "null") {
  auto text = [](const std::string& v) { return v == "null" ? v : base::json::Write(Value(v)); };
  const std::string artifact = file == "null" ? file : fs::path(file).filename().string();
  return R"({"artifact":)" + text(artifact) + R"(,"bytes":)" + bytes + R"(,"counts":)" + counts + R"(,"file":)" +
         text(file) + R"(,"http_status":)" + status + R"(,"kind":")" + kind + R"(","message":)" + text(message) +
         R"(,"outcome":")" + outcome + R"(","sha256":)" + text(sha256) + R"(,"type":)" + text(type) + "}";
}

std::string Gate(const std::string& outcome, const std::string& decision, const std::string& proceed,
                 const std::string& link) {
  auto text = [](const std::string& v) { return v == "null" ? v : base::json::Write(Value(v)); };
  return R"({"decision_id":)" + text(decision) + R"(,"outcome":")" + outcome + R"(","policy":"prod","proceed":)" +
         proceed + R"(,"report_url":)" + text(link) + "}";
}

// Result files with known digests (coreutils sha256sum) and test counts.
const std::string kSuite =
    R"(<testsuite name="MARKER-q7"><testcase/><testcase><failure/></testcase><testcase><skipped/></testcase></testsuite>)";
const std::string kSuiteSha = "b6926bbbe0f93a810af6413c0bae72bb0f56672ac0c994a631967a68a6f7cdb1";
const std::string kSuiteCounts = R"({"errors":0,"failures":1,"skipped":1,"tests":3})";
const std::string kBroken = "<testsuite><testcase>";
const std::string kBrokenSha = "892ed3be838e8b31ed6b6326233bc6be3fe4745565e0bb30d5b3103d485a826b";
const std::string kJson = R"({"k":1})";
const std::string kJsonSha = "a0da1fce57d0e4f9f0ae4e4cbe040d34dcc046255c6c8d18e97f55aaed0655f0";
const std::string kInfo = "plain\n";
const std::string kInfoSha = "dacf36547c7774a0a170806363b5d412991fbc0d6260b2c00b1d3a80a816c23f";

void WriteResults(const support::OvraRun& ovra) {
  ovra.dir().Write("results/a.xml", kSuite);
  ovra.dir().Write("results/b.xml", kBroken);
  ovra.dir().Write("results/c.json", kJson);
  ovra.dir().Write("results/d.txt", "not taken");
  ovra.dir().Write("results/e.info", kInfo);
}

const std::vector<std::string> kBuild = {"publishbuildrecord",
                                         "-B",
                                         "main",
                                         "-R",
                                         "https://git.example/r",
                                         "-C",
                                         "abc",
                                         "-S",
                                         "pass",
                                         "-N",
                                         "42",
                                         "-L",
                                         "app"};
const std::vector<std::string> kDeploy = {"publishdeployrecord", "-E", "qa", "-S", "pass", "-N", "42", "-L", "app"};
const std::vector<std::string> kTests = {
    "publishtestrecord", "-F", "results/*", "-T", "unittest", "-N", "42", "-L", "app"};
const std::vector<std::string> kGate = {"evaluategate", "-P", "prod", "-N", "42", "-L", "app"};
const std::string kLink = "https://127.0.0.1/devops/ovralyn/decisionreport?reportId=decision-{N}&toolchainId=tc-1";

struct Case {
  std::string name;
  std::vector<std::string> args;
  EnvChanges env = {};
  std::optional<std::pair<std::string, int>> answer = {};  // a route kind answered with this status
  bool buildFirst = false;   // a passing build record is stored first (the gate then proceeds)
  bool closedStore = false;  // the record store is a closed port: no answer
  int wantStatus = 0;
  std::string wantLine;  // "{N}" is the decision number of the stand-in's answer
};

std::vector<Case> Cases() {
  const std::string aXml = "results/a.xml", bXml = "results/b.xml", cJson = "results/c.json", dTxt = "results/d.txt",
                    eInfo = "results/e.info";
  const std::string notXml = "ovra: The specified file: results/b.xml is not a valid XML file. File ignored.";
  const std::string notTaken = "The format(mime) of the file results/d.txt is not supported";
  // a, c and e are sent and end in `outcome` with `status`; b (not well-formed) and d (not taken)
  // are skipped before sending.
  auto tests = [&](const std::string& outcome, const std::string& status) {
    auto msg = [&](const std::string& file) {
      return outcome == "stored" ? std::string("null") : "ovra: Failed to upload " + file + " to DLMS, Error: nope";
    };
    return Record("test", outcome, status, msg(aXml), aXml, "unittest", "113", kSuiteSha, kSuiteCounts) + "," +
           Record("test", "skipped", "null", notXml, bXml, "unittest", "21", kBrokenSha) + "," +
           Record("test", outcome, status, msg(cJson), cJson, "unittest", "7", kJsonSha) + "," +
           Record("test", "skipped", "null", notTaken, dTxt, "unittest") + "," +
           Record("test", outcome, status, msg(eInfo), eInfo, "unittest", "6", kInfoSha);
  };
  const std::string prohibited =
      "ovra: Environment variable \"LOGICAL_APP_NAME\" is prohibited. Remove this environment variable.";
  return {
      {"build stored",
       kBuild,
       {},
       {},
       false,
       false,
       0,
       Line("publishbuildrecord", "app", "42", "tc-1", false, 0, "ok", "null", Record("build", "stored", "200"))},
      {"build rejected",
       kBuild,
       {},
       std::make_pair("build", 500),
       false,
       false,
       0,
       Line("publishbuildrecord", "app", "42", "tc-1", false, 0, "failed", "REJECTED",
            Record("build", "rejected", "500", "REJECTED"))},
      {"build with a bad status value is skipped",
       With(kBuild, {"-S", "maybe"}),
       {},
       {},
       false,
       false,
       0,
       Line("publishbuildrecord", "app", "42", "tc-1", false, 0, "failed",
            "ovra: publishbuildrecord failed, Invalid status value provided",
            Record("build", "skipped", "null", "ovra: publishbuildrecord failed, Invalid status value provided"))},
      {"deployment stored",
       kDeploy,
       {},
       {},
       false,
       false,
       0,
       Line("publishdeployrecord", "app", "42", "tc-1", false, 0, "ok", "null", Record("deployment", "stored", "200"))},
      {"deployment without an answer",
       kDeploy,
       {},
       {},
       false,
       true,
       0,
       Line("publishdeployrecord", "app", "42", "tc-1", false, 0, "failed", "CLOSED",
            Record("deployment", "failed", "null", "CLOSED"))},
      {"tests: counts, digests, stored and skipped",
       kTests,
       {},
       {},
       false,
       false,
       0,
       Line("publishtestrecord", "app", "42", "tc-1", false, 0, "failed", notXml, tests("stored", "200"))},
      {"tests rejected",
       kTests,
       {},
       std::make_pair("test", 500),
       false,
       false,
       0,
       Line("publishtestrecord", "app", "42", "tc-1", false, 0, "failed",
            "ovra: Failed to upload results/a.xml to DLMS, Error: nope", tests("rejected", "500"))},
      {"tests in flight three at a time keep the selection order",
       kTests,
       {{"OVRA_UPLOAD_CONCURRENCY", "3"}},
       {},
       false,
       false,
       0,
       Line("publishtestrecord", "app", "42", "tc-1", false, 0, "failed", notXml, tests("stored", "200"))},
      {"gate proceeds",
       kGate,
       {},
       {},
       true,
       false,
       0,
       Line("evaluategate", "app", "42", "tc-1", false, 0, "ok", "null", "",
            Gate("proceed", "decision-{N}", "true", kLink))},
      {"gate stops",
       kGate,
       {},
       {},
       false,
       false,
       0,
       Line("evaluategate", "app", "42", "tc-1", false, 0, "ok", "null", "",
            Gate("stop", "decision-{N}", "false", kLink))},
      {"gate stops a forced decision",
       With(kGate, {"--forcedecision"}),
       {},
       {},
       false,
       false,
       1,
       Line("evaluategate", "app", "42", "tc-1", false, 1, "failed", "ovra: Failed", "",
            Gate("stop", "decision-{N}", "false", kLink))},
      {"gate unavailable",
       kGate,
       {},
       std::make_pair("gate", 500),
       false,
       false,
       0,
       Line("evaluategate", "app", "42", "tc-1", false, 0, "failed", "GATE500", "",
            Gate("unavailable", "null", "null", "null"))},
      {"gate unavailable, forced",
       With(kGate, {"--forcedecision"}),
       {},
       std::make_pair("gate", 500),
       false,
       false,
       4,
       Line("evaluategate", "app", "42", "tc-1", false, 4, "failed", "GATE500", "",
            Gate("unavailable", "null", "null", "null"))},
      {"a prohibited variable",
       kBuild,
       {{"LOGICAL_APP_NAME", "x"}},
       {},
       false,
       false,
       1,
       Line("publishbuildrecord", "app", "42", "null", false, 1, "not_run", prohibited, "")},
      {"a missing toolchain",
       kGate,
       {{"TOOLCHAIN_ID", std::nullopt}},
       {},
       false,
       false,
       1,
       Line("evaluategate", "app", "42", "null", false, 1, "not_run",
            "ovra: Environment variable \"TOOLCHAIN_ID\" is missing.", "",
            Gate("unavailable", "null", "null", "null"))},
      {"discovery fails", kDeploy, {}, std::make_pair("discovery", 503), false, false, 1, "DISCOVERY"},
      {"a configuration error",
       kBuild,
       {{"OVRA_RETRIES", "many"}},
       {},
       false,
       false,
       1,
       Line("publishbuildrecord", "app", "42", "tc-1", false, 1, "not_run", "null", "")},
      {"a bad OVRA_DRY_RUN",
       kBuild,
       {{"OVRA_DRY_RUN", "maybe"}},
       {},
       false,
       false,
       1,
       Line("publishbuildrecord", "app", "42", "tc-1", false, 1, "not_run", "null", "")},
      {"a missing required flag",
       {"publishbuildrecord", "-L", "app"},
       {},
       {},
       false,
       false,
       1,
       Line("publishbuildrecord", "app", "null", "tc-1", false, 1, "not_run", "ovra: branch flag not specified", "")},
      {"a flag the command does not define",
       With(kDeploy, {"--bogus"}),
       {},
       {},
       false,
       false,
       1,
       Line("publishdeployrecord", "null", "null", "tc-1", false, 1, "not_run", "null", "")},
      {"an unknown command",
       {"publishnothing", "-L", "app"},
       {},
       {},
       false,
       false,
       3,
       Line("null", "null", "null", "tc-1", false, 3, "not_run", "null", "")},
      {"an alias names the command",
       {"b", "-L", "app"},
       {},
       {},
       false,
       false,
       1,
       Line("publishbuildrecord", "app", "null", "tc-1", false, 1, "not_run", "ovra: branch flag not specified", "")},
      {"dry run: build",
       kBuild,
       {{"OVRA_DRY_RUN", "TRUE"}},
       {},
       false,
       false,
       0,
       Line("publishbuildrecord", "app", "42", "tc-1", true, 0, "ok", "null", Record("build", "skipped"))},
      {"dry run: deployment",
       kDeploy,
       {{"OVRA_DRY_RUN", "1"}},
       {},
       false,
       false,
       0,
       Line("publishdeployrecord", "app", "42", "tc-1", true, 0, "ok", "null", Record("deployment", "skipped"))},
      {"dry run: tests",
       kTests,
       {{"OVRA_DRY_RUN", "true"}},
       {},
       false,
       false,
       0,
       Line("publishtestrecord", "app", "42", "tc-1", true, 0, "failed", notXml,
            Record("test", "skipped", "null", "null", aXml, "unittest", "113", kSuiteSha, kSuiteCounts) + "," +
                Record("test", "skipped", "null", notXml, bXml, "unittest", "21", kBrokenSha) + "," +
                Record("test", "skipped", "null", "null", cJson, "unittest", "7", kJsonSha) + "," +
                Record("test", "skipped", "null", notTaken, dTxt, "unittest") + "," +
                Record("test", "skipped", "null", "null", eInfo, "unittest", "6", kInfoSha))},
      {"dry run: forced gate",
       With(kGate, {"-D"}),
       {{"OVRA_DRY_RUN", "True"}},
       {},
       false,
       false,
       0,
       Line("evaluategate", "app", "42", "tc-1", true, 0, "ok", "null", "", Gate("skipped", "null", "null", "null"))},
      {"dry run off",
       kBuild,
       {{"OVRA_DRY_RUN", "False"}},
       {},
       false,
       false,
       0,
       Line("publishbuildrecord", "app", "42", "tc-1", false, 0, "ok", "null", Record("build", "stored", "200"))},
  };
}

// Every outcome a line tells, one run each: the whole line is compared, so every member, its
// order and its value (null where it does not apply) is checked, and no other member may be there.
TEST(ReportE2E, EachRunAppendsOneLineThatTellsItsOutcome) {
  const std::string closed = support::ClosedPortURL();
  for (Case c : Cases()) {
    if (c.wantLine.empty()) continue;
    SCOPED_TRACE(c.name);
    auto started = support::OvraRun::Start();
    ASSERT_TRUE(started) << started.error().text;
    support::OvraRun& ovra = **started;
    WriteResults(ovra);
    if (c.buildFirst) {
      ASSERT_EQ(ovra.Run(kBuild).exitStatus, 0);
    }
    const std::string base = ovra.standin().BaseURL();
    if (c.closedStore) {
      Value all = {{"dlms", closed},           {"gateservice", base + "/gate"},      {"lyrabroker", base},
                   {"cfapi", base + "/cfapi"}, {"controlcenter", base + "/console"}, {"envid", "standin-env"}};
      ASSERT_TRUE(ovra.standin().SetAnswer("discovery", 200, base::json::Write(Value{{"service_urls", all}})));
    }
    if (c.answer) {
      const std::string body = c.answer->first == "test" ? R"({"status":"nope"})" : R"({"error":"down"})";
      ASSERT_TRUE(ovra.standin().SetAnswer(c.answer->first, c.answer->second, body));
    }
    const std::string file = (ovra.dir().path() / "reports" / "run.jsonl").string();
    fs::create_directories(ovra.dir().path() / "reports");
    EnvChanges env = c.env;
    env["OVRA_REPORT_FILE"] = file;
    support::RunResult r = ovra.Run(c.args, env);
    EXPECT_EQ(r.exitStatus, c.wantStatus) << r.out << r.err;
    if (c.env.contains("NIMBRA_COLOR")) {
      EXPECT_NE(r.out.find("\x1b["), std::string::npos) << "no colours printed";
    }
    const std::vector<std::string> lines = Lines(ReadAll(file));
    ASSERT_EQ(lines.size(), 1u) << ReadAll(file);
    EXPECT_TRUE(ReadAll(file).ends_with("}\n"));

    // The printed texts the line must repeat, taken from the run's own output.
    std::string want = c.wantLine;
    const std::string firstFailure = [&] {
      size_t at = r.out.find("FAILED\n");
      if (at == std::string::npos) return std::string();
      size_t end = r.out.find("\n\n", at);
      return r.out.substr(at + 7, end - at - 7);
    }();
    if (c.wantLine == "DISCOVERY") {
      ASSERT_TRUE(firstFailure.starts_with("ovra: Failed: ")) << r.out;
      want = Line("publishdeployrecord", "app", "42", "tc-1", false, 1, "not_run", firstFailure, "");
    }
    for (const char* placeholder : {"REJECTED", "GATE500"}) {
      if (want.find(placeholder) != std::string::npos) {
        EXPECT_FALSE(firstFailure.empty()) << r.out;
        want = Replace(want, std::string("\"") + placeholder + "\"", base::json::Write(Value(firstFailure)));
      }
    }
    if (c.closedStore) {
      ASSERT_TRUE(firstFailure.starts_with("ovra: Failed to publish deploy record to Ovralyn ")) << r.out;
      want = Replace(want, "\"CLOSED\"", base::json::Write(Value(firstFailure)));
    }
    if (want.find("{N}") != std::string::npos) {
      const std::regex decision(R"(reportId=decision-(\d+))");
      std::smatch m;
      ASSERT_TRUE(std::regex_search(r.out, m, decision)) << r.out;
      want = Replace(want, "{N}", m[1].str());
    }
    EXPECT_EQ(Normalised(lines[0]), want);
  }
}

// Every request the stand-in received, as "METHOD kind".
std::vector<std::string> Methods(const support::OvraRun& ovra) {
  std::vector<std::string> got;
  for (const Value& request : ovra.standin().Requests())
    got.push_back(request.value("method", "?") + " " + request.value("kind", "?"));
  return got;
}

// A dry run does everything that only reads and sends no POST; it prints what it would have sent,
// then OK, and ends as if every POST had been answered 200.
TEST(ReportE2E, DryRunsSendNoPostAndSayWhatWouldBeSent) {
  struct DryCase {
    std::string name;
    std::vector<std::string> args;
    EnvChanges env;
    int wantStatus;
    std::string wantOut;
    std::string wantErr = "";
  };
  const EnvChanges on = {{"OVRA_DRY_RUN", "true"}, {"OVRA_FAIL_ON_ERROR", "1"}};
  const std::string notXml =
      "FAILED\novra: The specified file: results/b.xml is not a valid XML file. File ignored.\n\n";
  const DryCase kCases[] = {
      {"build", kBuild, on, 0, "ovra: dry run: the build record of app build 42 would be published\nOK\n"},
      {"deployment", kDeploy, on, 0, "ovra: dry run: the deployment record of app build 42 would be published\nOK\n"},
      {"tests",
       {"publishtestrecord", "-F", "results/[ab].xml", "-T", "unittest", "-N", "42", "-L", "app"},
       {{"OVRA_DRY_RUN", "1"}},
       0,
       "ovra: dry run: results/a.xml would be uploaded as a.xml (unittest, 113 bytes)\nOK\n" + notXml},
      {"tests, a failed check still fails the strict status",
       {"publishtestrecord", "-F", "results/b.xml", "-T", "fvt", "-N", "42", "-L", "app"},
       on,
       1,
       notXml},
      {"forced gate", With(kGate, {"--forcedecision"}), on, 0,
       "ovra: dry run: the gate would be asked about policy prod\nOK\n"},
      {"a bad value",
       kBuild,
       {{"OVRA_DRY_RUN", "yes"}},
       1,
       "",
       "configuration error: OVRA_DRY_RUN must be true, false, 1 or 0, got \"yes\"\n"},
  };
  for (const DryCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto started = support::OvraRun::Start();
    ASSERT_TRUE(started) << started.error().text;
    support::OvraRun& ovra = **started;
    WriteResults(ovra);
    support::RunResult r = ovra.Run(c.args, c.env);
    EXPECT_EQ(r.exitStatus, c.wantStatus) << r.err;
    EXPECT_EQ(r.out, c.wantOut);
    EXPECT_EQ(r.err, c.wantErr);
    // The discovery is made (not for a refused setting, which stops the run before it); no POST.
    const std::vector<std::string> want =
        c.wantErr.empty() ? std::vector<std::string>{"GET discovery"} : std::vector<std::string>{};
    EXPECT_EQ(Methods(ovra), want);
  }
}

// The SonarQube queries and the summary file are made in a dry run; only the upload is left out,
// and the report gives the summary's size and digest.
TEST(ReportE2E, DryRunOfSonarQubeQueriesAndWritesTheSummary) {
  auto started = support::OvraRun::Start({"--sonar-token", "squ_e2e"});
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  ovra.dir().Write("report-task.txt", ovra.standin().ReportTask("demo"));
  const std::string file = (ovra.dir().path() / "run.jsonl").string();
  support::RunResult r = ovra.Run({"publishtestrecord", "-F", "report-task.txt", "-T", "sonarqube", "-N", "42", "-L",
                                   "app", "--sqtoken", "squ_e2e"},
                                  {{"OVRA_DRY_RUN", "1"}, {"OVRA_REPORT_FILE", file}});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const std::string summary = ovra.dir().Read("SQData_demo.json");
  ASSERT_FALSE(summary.empty());
  EXPECT_EQ(r.out, ovra.standin().BaseURL() +
                       "/sonar/api/issues/search?statuses=OPEN&projectKeys=demo&ps=250&p=1\n"
                       "ovra: dry run: SQData_demo.json would be uploaded as SQData_demo.json (sonarqube, " +
                       std::to_string(summary.size()) + " bytes)\nOK\n");
  EXPECT_EQ(Methods(ovra), (std::vector<std::string>{"GET discovery", "GET sonar-task", "GET sonar-gate",
                                                     "GET sonar-measures", "GET sonar-issues"}));
  const Value line = base::json::Parse(ReadAll(file));
  ASSERT_TRUE(line.is_object()) << ReadAll(file);
  ASSERT_EQ(line["records"].size(), 1u);
  const Value& record = line["records"][0];
  EXPECT_EQ(record["file"], "SQData_demo.json");
  EXPECT_EQ(record["type"], "sonarqube");
  EXPECT_EQ(record["bytes"], summary.size());
  EXPECT_EQ(record["outcome"], "skipped");
  EXPECT_TRUE(record["counts"].is_null());
  EXPECT_TRUE(record["http_status"].is_null());
  EXPECT_EQ(record["sha256"].get<std::string>().size(), 64u);
}

// The report changes no printed byte, no status and no request: the same runs with and without it.
TEST(ReportE2E, OutputIsTheSameWithTheReportOn) {
  const std::vector<std::pair<std::vector<std::string>, EnvChanges>> kRuns = {
      {kBuild, {}},
      {kTests, {}},
      {kTests, {{"OVRA_UPLOAD_CONCURRENCY", "4"}}},
      {With(kGate, {"-D"}), {}},
      {kDeploy, {{"NIMBRA_TRACE", "true"}}},
      {{"publishnothing"}, {}},
      {{"publishbuildrecord"}, {}},
      {kBuild, {{"BUILD_PREFIX", ""}}},
      {{"help"}, {}},
  };
  // The time stamps of log lines and traces, and the stand-ins' ports, differ from run to run.
  const std::regex stamp(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d|\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)|127\.0\.0\.1:\d+)");
  for (const auto& [args, env] : kRuns) {
    SCOPED_TRACE(args.front());
    std::vector<support::RunResult> results;
    std::vector<std::vector<std::string>> requests;
    for (bool report : {false, true}) {
      auto started = support::OvraRun::Start();
      ASSERT_TRUE(started) << started.error().text;
      support::OvraRun& ovra = **started;
      WriteResults(ovra);
      EnvChanges changes = env;
      if (report) changes["OVRA_REPORT_FILE"] = (ovra.dir().path() / "run.jsonl").string();
      results.push_back(ovra.Run(args, changes));
      requests.push_back(Methods(ovra));
    }
    EXPECT_EQ(results[0].exitStatus, results[1].exitStatus);
    EXPECT_EQ(std::regex_replace(results[0].out, stamp, "T"), std::regex_replace(results[1].out, stamp, "T"));
    EXPECT_EQ(std::regex_replace(results[0].err, stamp, "T"), std::regex_replace(results[1].err, stamp, "T"));
    EXPECT_EQ(requests[0], requests[1]);
  }
}

// Help and the handshake are not command runs: no line, no file.
TEST(ReportE2E, HelpAndTheHandshakeWriteNothing) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  const fs::path file = ovra.dir().path() / "run.jsonl";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"SendMetadata"}, {}, {"help"}, {"help", "evaluategate"}, {"help", "bogus"}, {"-h"}, {"b", "--help"}}) {
    support::RunResult r = ovra.Run(args, {{"OVRA_REPORT_FILE", file.string()}});
    EXPECT_NE(r.exitStatus, -1);
    EXPECT_FALSE(fs::exists(file)) << (args.empty() ? "(no arguments)" : args.front());
  }
}

// A file that cannot be written is one line on standard error; the run is otherwise the same, and
// only OVRA_FAIL_ON_ERROR turns it into a failure. A new file is the user's alone; one that exists
// is appended to and keeps its mode.
TEST(ReportE2E, TheFileIsAppendedToAndAFailureToWriteItIsOneLine) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  const std::string missing = (ovra.dir().path() / "no-such-dir" / "run.jsonl").string();
  const support::RunResult plain = ovra.Run(kBuild);
  for (auto [strict, wantStatus] : {std::pair{"0", 0}, std::pair{"1", 1}}) {
    support::RunResult r = ovra.Run(kBuild, {{"OVRA_REPORT_FILE", missing}, {"OVRA_FAIL_ON_ERROR", strict}});
    EXPECT_EQ(r.exitStatus, wantStatus);
    EXPECT_EQ(r.out, plain.out);
    const std::string prefix = "ovra: cannot write the report file " + missing + ": ";
    EXPECT_TRUE(r.err.starts_with(prefix)) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (!support::PluginIsWindows()) {
      EXPECT_EQ(r.err, prefix + "No such file or directory\n");
    }
  }
  EXPECT_FALSE(fs::exists(missing));

  const fs::path file = ovra.dir().path() / "run.jsonl";
  ASSERT_EQ(ovra.Run(kBuild, {{"OVRA_REPORT_FILE", file.string()}}).exitStatus, 0);
  ASSERT_EQ(ovra.Run(kDeploy, {{"OVRA_REPORT_FILE", file.string()}}).exitStatus, 0);
  const std::vector<std::string> lines = Lines(ReadAll(file));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(base::json::Parse(lines[0])["command"], "publishbuildrecord");
  EXPECT_EQ(base::json::Parse(lines[1])["command"], "publishdeployrecord");
#ifndef _WIN32
  if (!support::PluginIsWindows()) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const fs::path shared = ovra.dir().path() / "shared.jsonl";
    support::WriteFile(shared, "");
    ASSERT_EQ(::chmod(shared.c_str(), 0644), 0);
    ASSERT_EQ(ovra.Run(kBuild, {{"OVRA_REPORT_FILE", shared.string()}}).exitStatus, 0);
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(Lines(ReadAll(shared)).size(), 1u);
  }
#endif
  // The host's own file, or a link to it, takes no line: it holds the login, and a line appended
  // there would break the host's next run.
  const fs::path config = ovra.dir().path() / "config.json";
  const std::string login = ReadAll(config);
  ASSERT_FALSE(login.empty());
  std::vector<fs::path> hostPaths = {config};
#ifndef _WIN32
  if (!support::PluginIsWindows()) {
    ASSERT_EQ(::symlink("config.json", (ovra.dir().path() / "report-link.jsonl").c_str()), 0);
    hostPaths.push_back(ovra.dir().path() / "report-link.jsonl");
  }
#endif
  for (const fs::path& path : hostPaths) {
    SCOPED_TRACE(path.string());
    support::RunResult r = ovra.Run(kBuild, {{"OVRA_REPORT_FILE", path.string()}, {"OVRA_FAIL_ON_ERROR", "1"}});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_TRUE(r.err.starts_with("ovra: cannot write the report file " + path.string() + ": " + path.string() +
                                  " is the host's own file "))
        << r.err;
    EXPECT_TRUE(r.err.ends_with(", which holds its login; no report is written to it\n")) << r.err;
    EXPECT_EQ(ReadAll(config), login);
    EXPECT_EQ(ovra.Run(kBuild).exitStatus, 0);
  }
}

// Parallel steps that share one file each add one whole line: a line is one write in append mode.
// Long lines (many records) make a torn write visible.
TEST(ReportE2E, ParallelRunsAppendWholeLines) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  constexpr int kFiles = 60;
  for (int i = 0; i < kFiles; ++i) ovra.dir().Write("many/result-" + std::to_string(100 + i) + ".info", "x");
  const std::string file = (ovra.dir().path() / "run.jsonl").string();
  constexpr int kRuns = 6;
  std::vector<support::RunResult> results(kRuns);
  std::vector<std::thread> runs;
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([&, i] {
      results[i] = ovra.Run({"publishtestrecord", "-F", "many", "-T", "fvt", "-N", std::to_string(i), "-L", "app"},
                            {{"OVRA_REPORT_FILE", file}});
    });
  }
  for (std::thread& t : runs) t.join();
  for (const support::RunResult& r : results) EXPECT_EQ(r.exitStatus, 0) << r.err;
  const std::vector<std::string> lines = Lines(ReadAll(file));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kRuns));
  std::set<std::string> builds;
  for (const std::string& line : lines) {
    const Value parsed = base::json::Parse(line);
    ASSERT_TRUE(parsed.is_object()) << line.substr(0, 200);
    builds.insert(parsed["build"].get<std::string>());
    ASSERT_EQ(parsed["records"].size(), static_cast<size_t>(kFiles));
    // The selection order, whatever order the runs ended in.
    for (int i = 0; i < kFiles; ++i)
      EXPECT_EQ(parsed["records"][i]["file"], "many/result-" + std::to_string(100 + i) + ".info");
  }
  EXPECT_EQ(builds.size(), static_cast<size_t>(kRuns));
}

// What the file never holds, whatever the run did: the access token, the SonarQube token, an
// Authorization value, a record body or a file's contents.
TEST(ReportE2E, NoTokenBodyOrContentsInTheFile) {
  auto started = support::OvraRun::Start({"--sonar-token", "squ_e2e"});
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  WriteResults(ovra);
  ovra.dir().Write("report-task.txt", ovra.standin().ReportTask("demo"));
  const std::string file = (ovra.dir().path() / "run.jsonl").string();
  const EnvChanges env = {{"OVRA_REPORT_FILE", file}, {"NIMBRA_TRACE", "true"}};
  ovra.Run(kBuild, env);
  ovra.Run(kTests, env);
  ovra.Run({"publishtestrecord", "-F", "report-task.txt", "-T", "sonarqube", "-N", "42", "-L", "app", "--sqtoken",
            "squ_e2e"},
           env);
  ovra.Run(With(kGate, {"-D"}), env);
  ASSERT_TRUE(ovra.standin().SetAnswer("build", 401, R"({"error":"token Bearer e2e rejected"})"));
  ovra.Run(kBuild, env);
  const std::string text = ReadAll(file);
  EXPECT_EQ(Lines(text).size(), 5u);
  for (const std::string& secret :
       {std::string(support::kTestTokenSecret), std::string("squ_e2e"), std::string("Basic "), std::string("MARKER-q7"),
        std::string("PHRlc3RzdWl0ZS"), std::string("event_source"), std::string("\"contents\""),
        std::string("qualityGate")}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

}  // namespace report_e2e
