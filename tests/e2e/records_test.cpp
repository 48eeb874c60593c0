// End to end: publishbuildrecord, publishdeployrecord and evaluategate run as build/ovra against
// the stand-in, checking the bytes that arrive, the terminal output and the exit status.
#include <gtest/gtest.h>

#include <regex>

#include "base/json.h"
#include "base/url.h"
#include "support/ovra_run.h"
#include "support/text.h"

namespace {

using support::EnvChanges;
using support::Replace;

struct Answer {
  // Which request the answer is for, as SetAnswer takes it; the rows use "build", "deployment" and
  // "gate".
  std::string kind;
  int status;
  std::string body;
};

// The defaults describe a run that exits with 0, prints nothing and makes no request after
// discovery, so a row names only what differs. Rows use designated initializers, which must follow
// the order of these members.
struct Case {
  std::string name;
  std::vector<std::string> args;
  // A TOOLCHAIN_ID given here also changes the discovery target the test expects, and must hold a
  // value, because the test dereferences it.
  EnvChanges env = {};
  // Discovery answer members that replace the stand-in's own ("{BASE}" is the stand-in's URL).
  std::map<std::string, std::string> urls = {};
  std::optional<Answer> answer = {};
  // A printed FAILED does not imply a nonzero status: a build record answered 500 still ends with
  // 0. The rows expect 1 for a missing flag or a forced gate that refuses, and 4 for a forced gate
  // that gets no usable decision.
  int wantStatus = 0;
  std::string wantOut = {};  // exact, or the beginning when outPrefix
  bool outPrefix = false;
  // Compared as written, without filling in placeholders. When it is empty, wantBody is not looked
  // at either.
  std::string wantTarget = {};  // the request target of the command's request; "" for no request
  // Compared whenever wantTarget is set, so the gate rows, which leave it empty, expect a POST
  // with an empty body.
  std::string wantBody = {};    // with the date and time of "timestamp" written as TS
  std::string wantErr = "";     // a regular expression for standard error; "" for nothing at all
};

// The text printed once a decision is there, whichever way it went. It stops after the second row
// of stars; the caller adds the "OK" or "FAILED" that follows.
std::string Banner(const std::string& link, bool proceed) {
  // The parentheses matter: with braces this would be a list of two characters, not 78 stars.
  const std::string stars(78, '*');
  return stars + "\nCheck Gate report here -  " + link +
         "\nGate decision to proceed is:  " + (proceed ? "true" : "false") + "\n" + stars + "\n";
}

// A bare member without braces or commas, to be set into larger bodies. Bodies are compared as
// text, so its place counts: after "build_id" or "app_url", or first when neither is there.
const std::string kCustomMetadata = R"("custom_metadata":{"event_source":"OVRA_CLI"})";
// The space of "My App" is escaped twice: it becomes %20, then the percent sign becomes %25, which
// gives %2520.
const std::string kBuildTarget = "/dlms/v3/toolchainids/tc-1/buildartifacts/My%2520App/builds";
const std::string kReport = "https://127.0.0.1/devops/ovralyn/decisionreport?reportId=d-1&toolchainId=tc-1";

std::vector<Case> Cases() {
  const std::vector<std::string> build = {"publishbuildrecord",
                                          "--branch",
                                          "main",
                                          "--repositoryurl",
                                          "https://git.example/r?a=<b>&c",
                                          "--commitid",
                                          "abc",
                                          "--status",
                                          "PASS",
                                          "--buildnumber",
                                          "42",
                                          "--logicalappname",
                                          "My App"};
  auto with = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
  };
  const std::string buildBody =
      R"({"build_id":"42",)" + kCustomMetadata +
      R"(,"repository":{"branch":"main","commit_id":"abc","repository_url":"https://git.example/r?a=\u003cb\u003e\u0026c"},"status":"PASS","timestamp":"TSZ"})";
  const std::string built = "ovra: Build record uploaded successfully\nOK\n";
  const EnvChanges pipeline = {
      {"KVD_URL", "https://kvd.example"}, {"PIPELINE_ID", "p1"}, {"PIPELINE_STAGE_ID", "s1"}, {"KVD_JOB_ID", "j1"}};
  const std::vector<std::string> deploy = {
      "publishdeployrecord", "-E", "qa <1>", "-S", "Fail", "-N", "1.0 beta", "-L", "My App"};
  const std::string deployTarget =
      "/dlms/v3/toolchainids/tc-1/buildartifacts/My%2520App/builds/1.0%2520beta/deployments";
  const std::vector<std::string> gate = {"evaluategate", "-P", "my policy", "-N", "42", "-L", "My App"};
  const std::string gateTarget =
      "/gate/api/v5/toolchainids/tc-1/buildartifacts/My%2520App/builds/42/policies/my%20policy/decisions";
  const Answer proceed{"gate", 200, R"({"decision_id":"d-1","contents":{"proceed":true},"extra":[1]})"};
  const Answer refuse{"gate", 200, R"({"decision_id":"d-1","contents":{"proceed":false}})"};
  const std::string logLine = R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Exit\n$)";

  return {
      // ---- publishbuildrecord ----
      {.name = "build success", .args = build, .wantOut = built, .wantTarget = kBuildTarget, .wantBody = buildBody},
      {.name = "build alias, short flags, job link flag, local offset",
       .args = {"b", "-B", "rel/1", "-R", "r", "-C", "c", "-S", "fail", "-N", "7", "-L", "app", "-J",
                "https://ci/job/1"},
       .env = {{"TZ", "XST-02:00"}},
       .wantOut = built,
       .wantTarget = "/dlms/v3/toolchainids/tc-1/buildartifacts/app/builds",
       .wantBody =
           R"({"build_id":"7",)" + kCustomMetadata +
           R"(,"job_url":"https://ci/job/1","repository":{"branch":"rel/1","commit_id":"c","repository_url":"r"},"status":"fail","timestamp":"TS+02:00"})"},
      {.name = "build job link from the pipeline",
       .args = build,
       .env = pipeline,
       .wantOut = built,
       .wantTarget = kBuildTarget,
       .wantBody = Replace(buildBody, R"("repository")",
                           R"("job_url":"{BASE}/devops/pipelines/p1/s1/j1?env_id=standin-env","repository")")},
      {.name = "build long job link, console port kept, its path dropped",
       .args = build,
       .env =
           [&] {
             EnvChanges e = pipeline;
             e["TASK_ID"] = "t1";
             return e;
           }(),
       .urls = {{"controlcenter", "https://console.example:8443/a/b?q=1"}},
       .wantOut = built,
       .wantTarget = kBuildTarget,
       .wantBody = Replace(
           buildBody, R"("repository")",
           R"("job_url":"https://console.example:8443/devops/pipelines/p1/s1/j1//t1?env_id=standin-env","repository")")},
      {.name = "build status refused before any request",
       .args = with({"publishbuildrecord", "-B", "m", "-R", "r", "-C", "c", "-N", "1", "-L", "a"}, {"-S", "passed"}),
       .wantOut = "FAILED\novra: publishbuildrecord failed, Invalid status value provided\n\n"},
      {.name = "build required flags in order",
       .args = {"publishbuildrecord", "--status", "pass", "--commitid", "c"},
       .wantStatus = 1,
       .wantOut = "FAILED\novra: branch flag not specified\n\nNAME:\n   ovra publishbuildrecord - ",
       .outPrefix = true},
      {.name = "build flag given empty counts as missing",
       .args = {"publishbuildrecord", "-B", "m", "-R", "r", "--commitid=", "-S", "pass", "-N", "1", "-L", "a"},
       .wantStatus = 1,
       .wantOut = "FAILED\novra: commitid flag not specified\n\nNAME:",
       .outPrefix = true},
      {.name = "build answered 201",
       .args = build,
       .answer = Answer{"build", 201, R"({"ok":true,"n":1e6})"},
       .wantOut = "FAILED\novra: Failed to publish build record to Ovralyn, Body:map[n:1e+06 ok:true]\n\n",
       .wantTarget = kBuildTarget,
       .wantBody = buildBody},
      {.name = "build answered 500 with an array",
       .args = build,
       .answer = Answer{"build", 500, "[1,2]"},
       .wantOut = "FAILED\novra: Failed to publish build record to Ovralyn, Body:map[]\n\n",
       .wantTarget = kBuildTarget,
       .wantBody = buildBody},
      {.name = "build record store URL unparsable",
       .args = build,
       .urls = {{"dlms", "http://bad host/"}},
       .wantOut = "FAILED\novra: publishbuildrecord failed, Failed to parse Ovralyn URL\n\n"},
      {.name = "build record store unreachable",
       .args = build,
       .urls = {{"dlms", "{CLOSED}"}},
       .wantOut = "FAILED\novra: Failed to publish build record to Ovralyn POST \"{CLOSED}/v3/",
       .outPrefix = true},
      {.name = "build toolchain cannot change the path",
       .args = build,
       .env = {{"TOOLCHAIN_ID", "../x"}},
       .wantOut = built,
       .wantTarget = "/dlms/v3/toolchainids/..%252Fx/buildartifacts/My%2520App/builds",
       .wantBody = buildBody},

      // ---- publishdeployrecord ----
      {.name = "deploy success",
       .args = with(deploy, {"--appurl", "https://app.example/x?a=1&b=2"}),
       .wantOut = "ovra: Deployment record uploaded successfully\nOK\n",
       .wantTarget = deployTarget,
       .wantBody = R"({"app_url":"https://app.example/x?a=1\u0026b=2",)" + kCustomMetadata +
                   R"(,"environment_name":"qa \u003c1\u003e","status":"Fail","timestamp":"TSZ"})"},
      {.name = "deploy with job link, without app link",
       .args = with(deploy, {"-J", "https://ci/j"}),
       .wantOut = "ovra: Deployment record uploaded successfully\nOK\n",
       .wantTarget = deployTarget,
       .wantBody =
           "{" + kCustomMetadata +
           R"(,"environment_name":"qa \u003c1\u003e","job_url":"https://ci/j","status":"Fail","timestamp":"TSZ"})"},
      {.name = "deploy required flags in order",
       .args = {"publishdeployrecord", "-N", "1", "-L", "a"},
       .wantStatus = 1,
       .wantOut = "FAILED\novra: env flag not specified\n\nNAME:\n   ovra publishdeployrecord - ",
       .outPrefix = true},
      {.name = "deploy status refused",
       .args = {"d", "-E", "qa", "-S", "ok", "-N", "1", "-L", "a"},
       .wantOut = "FAILED\novra: publishdeployrecord failed, Invalid status value provided\n\n"},
      {.name = "deploy answered 404",
       .args = deploy,
       .answer = Answer{"deployment", 404, R"({"error":"no build"})"},
       .wantOut = "FAILED\novra: Failed to publish deploy record to Ovralyn map[error:no build]\n\n",
       .wantTarget = deployTarget,
       .wantBody =
           "{" + kCustomMetadata + R"(,"environment_name":"qa \u003c1\u003e","status":"Fail","timestamp":"TSZ"})"},
      {.name = "deploy record store URL unparsable",
       .args = deploy,
       .urls = {{"dlms", "http://bad host/"}},
       .wantOut = "FAILED\novra: publishdeployrecord failed, Failed to parse Ovralyn URL\n\n"},
      {.name = "deploy record store unreachable",
       .args = deploy,
       .urls = {{"dlms", "{CLOSED}"}},
       .wantOut = "FAILED\novra: Failed to publish deploy record to Ovralyn POST \"{CLOSED}/v3/",
       .outPrefix = true},

      // ---- evaluategate ----
      {.name = "gate proceeds, rule type as query",
       .args = with(gate, {"-E", "sonarqube"}),
       .answer = proceed,
       .wantOut = Banner(kReport, true) + "OK\n",
       .wantTarget = gateTarget + "?lifecycle_stage_names=sonarqube"},
      {.name = "gate refuses, no force",
       .args = gate,
       .answer = refuse,
       .wantOut = Banner(kReport, false) + "OK\n",
       .wantTarget = gateTarget},
      {.name = "gate refuses, forced",
       .args = with(gate, {"--forcedecision"}),
       .answer = refuse,
       .wantStatus = 1,
       .wantOut = Banner(kReport, false) + "FAILED\novra: Failed\n\n",
       .wantTarget = gateTarget,
       .wantErr = logLine},
      {.name = "gate proceeds, forced",
       .args = with(gate, {"-D"}),
       .answer = proceed,
       .wantOut = Banner(kReport, true) + "OK\n",
       .wantTarget = gateTarget},
      {.name = "gate decision by the stand-in itself",
       .args = gate,
       .wantOut = "*****",
       .outPrefix = true,
       .wantTarget = gateTarget},
      {.name = "gate report link: host only, https, encoded query",
       .args = gate,
       .urls = {{"controlcenter", "http://user@console.example:8443/x/y?z=1"}},
       .answer = Answer{"gate", 200, R"({"decision_id":"a&b=c d","contents":{"proceed":true}})"},
       .wantOut =
           Banner("https://console.example/devops/ovralyn/decisionreport?reportId=a%26b%3Dc+d&toolchainId=tc-1", true) +
           "OK\n",
       .wantTarget = gateTarget},
      {.name = "gate rule type merged into the base query, keys sorted",
       .args = with(gate, {"-E", "unit test"}),
       .urls = {{"gateservice", "{BASE}/gate?z=1&lifecycle_stage_names=old"}},
       .answer = proceed,
       .wantOut = Banner(kReport, true) + "OK\n",
       .wantTarget = gateTarget + "?lifecycle_stage_names=unit+test&z=1"},
      {.name = "gate policy cannot change the path",
       .args = {"g", "-P", "../../x", "-N", "42", "-L", "My App"},
       .answer = proceed,
       .wantOut = Banner(kReport, true) + "OK\n",
       .wantTarget =
           "/gate/api/v5/toolchainids/tc-1/buildartifacts/My%2520App/builds/42/policies/..%252F..%252Fx/decisions"},
      {.name = "gate answered 404 without error member",
       .args = gate,
       .answer = Answer{"gate", 404, "{}"},
       .wantOut = "FAILED\novra: Failed to evaluate gate, <nil>\n\n",
       .wantTarget = gateTarget},
      {.name = "gate answered 500 with an error object",
       .args = gate,
       .answer = Answer{"gate", 500, R"({"error":{"code":7,"text":"down"}})"},
       .wantOut = "FAILED\novra: Failed to evaluate gate, map[code:7 text:down]\n\n",
       .wantTarget = gateTarget},
      {.name = "gate 200 without a decision",
       .args = with(gate, {"-D"}),
       .answer = Answer{"gate", 200, "[true]"},
       .wantStatus = 4,  // no decision could be had
       .wantOut = "FAILED\novra: Failed to evaluate gate, the answer has no text \"decision_id\" and no boolean "
                  "\"contents.proceed\": map[]\n\n",
       .wantTarget = gateTarget,
       .wantErr = logLine},
      {.name = "gate 200 with a proceed that is not a boolean",
       .args = with(gate, {"-D"}),
       .answer = Answer{"gate", 200, R"({"decision_id":"d","contents":{"proceed":"false"}})"},
       .wantStatus = 4,  // no decision could be had
       .wantOut = "FAILED\novra: Failed to evaluate gate, the answer has no boolean \"contents.proceed\": "
                  "map[]\n\n",
       .wantTarget = gateTarget,
       .wantErr = logLine},
      {.name = "gate 200 with contents not an object",
       .args = gate,
       .answer = Answer{"gate", 200, R"({"decision_id":"d","contents":true})"},
       .wantOut = "FAILED\novra: Failed to evaluate gate, the answer has no boolean \"contents.proceed\": "
                  "map[]\n\n",
       .wantTarget = gateTarget},
      {.name = "gate required flags in order",
       .args = {"evaluategate", "-N", "1"},
       .wantStatus = 1,
       .wantOut = "FAILED\novra: policy flag not specified\n\nNAME:\n   ovra evaluategate - ",
       .outPrefix = true},
      {.name = "gate service URL unparsable",
       .args = gate,
       .urls = {{"gateservice", "http://bad host/"}},
       .wantOut = "FAILED\novra: Internal error invalid Gateservice URL\n\n"},
      {.name = "gate service unreachable",
       .args = gate,
       .urls = {{"gateservice", "{CLOSED}"}},
       .wantOut = "FAILED\novra: Failed to evaluate gate, POST \"{CLOSED}/api/v5/",
       .outPrefix = true},
      {.name = "gate console URL unparsable",
       .args = gate,
       .urls = {{"controlcenter", "http://bad host/"}},
       .answer = proceed,
       .wantOut = "FAILED\novra: Internal error invalid ControlCenter URL\n\n",
       .wantTarget = gateTarget},
  };
}

TEST(RecordsE2E, Commands) {
  // The unreachable rows count on nothing listening at this address until the loop is done.
  const std::string closed = support::ClosedPortURL();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto started = support::OvraRun::Start();
    // A failed ASSERT leaves the whole test, so later rows do not run; a failed EXPECT lets the
    // row go on.
    ASSERT_TRUE(started) << started.error().text;
    support::OvraRun& ovra = **started;
    auto sub = [&](std::string s) {
      return Replace(Replace(s, "{BASE}", ovra.standin().BaseURL()), "{CLOSED}", closed);
    };
    if (!c.urls.empty()) {
      std::string base = ovra.standin().BaseURL();
      // SetAnswer gets the full discovery answer, so members the row does not override have to be
      // listed as well.
      base::json::Value urls = {
          {"dlms", base + "/dlms"},   {"gateservice", base + "/gate"},      {"lyrabroker", base},
          {"cfapi", base + "/cfapi"}, {"controlcenter", base + "/console"}, {"envid", "standin-env"}};
      for (const auto& [key, value] : c.urls) urls[key] = sub(value);
      ASSERT_TRUE(
          ovra.standin().SetAnswer("discovery", 200, base::json::Write(base::json::Value{{"service_urls", urls}})));
    }
    if (c.answer) {
      ASSERT_TRUE(ovra.standin().SetAnswer(c.answer->kind, c.answer->status, c.answer->body));
    }

    support::RunResult r = ovra.Run(c.args, c.env);
    // Checked apart from the exit status, so that a program killed by a signal shows up as such.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitStatus, c.wantStatus) << r.out << r.err;
    std::string wantOut = sub(c.wantOut);
    if (c.outPrefix) {
      EXPECT_TRUE(r.out.starts_with(wantOut)) << r.out;
    } else {
      EXPECT_EQ(r.out, wantOut);
    }
    if (c.wantErr.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(std::regex_search(r.err, std::regex(c.wantErr))) << r.err;
    }
    // The secret part of the token must not show up in either stream, whether the command succeeds
    // or fails.
    EXPECT_EQ(r.out.find(support::kTestTokenSecret), std::string::npos);
    EXPECT_EQ(r.err.find(support::kTestTokenSecret), std::string::npos);

    // Exactly one discovery, then the command's request or none.
    base::json::Value requests = ovra.standin().Requests();
    // Holds for refused runs too: a missing flag or a bad status value is reported only after
    // discovery was asked.
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0]["kind"], "discovery");
    std::string toolchain = c.env.contains("TOOLCHAIN_ID") ? *c.env.at("TOOLCHAIN_ID") : support::kTestToolchain;
    // The toolchain must stay one path segment even when it is "../x"; the record's own target
    // then carries it as ..%252Fx.
    EXPECT_EQ(requests[0]["target"], "/globalauth/toolchainids/" + base::url::PathEscape(toolchain));
    // No target means the command stopped, or failed to connect, before a second request could
    // arrive, so there is nothing more to compare.
    if (c.wantTarget.empty()) {
      EXPECT_EQ(requests.size(), 1u) << requests.dump();
      continue;
    }
    // Exactly two also means that a request answered with an error was not sent again. It must be
    // an ASSERT, because the next line reads the second entry.
    ASSERT_EQ(requests.size(), 2u) << requests.dump();
    const base::json::Value& got = requests[1];
    EXPECT_EQ(got["method"], "POST");
    EXPECT_EQ(got["target"], c.wantTarget);
    // The header has to equal the token text as a whole.
    EXPECT_EQ(got["headers"]["authorization"], support::kTestToken);
    EXPECT_EQ(got["headers"]["content-type"], "application/json");
    std::string body = got["body"].get<std::string>();
    // Blanks only date and time; what follows the seconds stays and is compared. A zero offset
    // gives TSZ, and the row with TZ set to XST-02:00 gives TS+02:00, since POSIX counts offsets
    // west of UTC as positive. Fractions of a second would remain and fail the comparison.
    body = std::regex_replace(body, std::regex(R"("timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"), R"("timestamp":"TS)");
    // A comparison of text, not of parsed JSON, so the order of members and the form of escapes
    // count.
    EXPECT_EQ(body, sub(c.wantBody));
  }
}

}  // namespace
