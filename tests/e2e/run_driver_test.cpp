// End to end: what every command run goes through before its command runs (pipeline checks,
// login, discovery), the parser's outcomes, the trace and discovery over HTTPS.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "base/json.h"
#include "support/files.h"
#include "support/http_test_server.h"
#include "support/ovra_run.h"
#include "support/test_ca.h"

namespace {

using support::EnvChanges;

// Gives the whole standard output of a failed run, so callers can compare it exactly: Failed("x")
// is "FAILED", then "x", then a blank line. Extra text before or after the message fails the
// comparison.
std::string Failed(const std::string& message) { return "FAILED\n" + message + "\n\n"; }

// Searches both captured streams for the secret. Text that a run writes to a file is not covered,
// so a test that traces to a file has to search that file itself.
void ExpectNoToken(const support::RunResult& r) {
  EXPECT_EQ(r.out.find(support::kTestTokenSecret), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find(support::kTestTokenSecret), std::string::npos) << r.err;
}

// The order of the checks is pinned by rows with several faults at once. The first row has a
// prohibited variable, no TOOLCHAIN_ID and no login, yet expects only the message about the
// prohibited variable; the third drops that fault and expects the missing variable to be named
// before the login.
TEST(RunDriverE2E, LocalChecksInOrderBeforeAnyRequest) {
  struct Case {
    std::string name;
    // An empty value differs from std::nullopt: BUILD_PREFIX set to "" still counts as present and
    // is prohibited. An empty TOOLCHAIN_ID counts as missing, and with KVD_URL set the message
    // names PIPELINE_TOOLCHAIN_ID instead.
    EnvChanges env;
    bool loggedIn;
    std::string want;
  } cases[] = {
      {"prohibited before missing",
       {{"LOGICAL_APP_NAME", "x"}, {"TOOLCHAIN_ID", std::nullopt}},
       false,
       "ovra: Environment variable \"LOGICAL_APP_NAME\" is prohibited. Remove this environment variable."},
      {"empty prohibited variable",
       {{"BUILD_PREFIX", ""}},
       true,
       "ovra: Environment variable \"BUILD_PREFIX\" is prohibited. Remove this environment variable."},
      {"missing before login",
       {{"TOOLCHAIN_ID", std::nullopt}},
       false,
       "ovra: Environment variable \"TOOLCHAIN_ID\" is missing."},
      {"missing inside a pipeline",
       {{"TOOLCHAIN_ID", ""}, {"KVD_URL", "https://kvd.example"}},
       true,
       "ovra: Environment variable \"PIPELINE_TOOLCHAIN_ID\" is missing."},
      {"not logged in", {}, false, "ovra: You are not logged in. Log in by running \"nimbra login\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own run, so an emptied config does not leak into the next case and the
    // request count starts from zero. The assertion has to come before the dereference; if it
    // fails, it leaves the whole test, not just this case.
    auto started = support::OvraRun::Start();
    ASSERT_TRUE(started) << started.error().text;
    support::OvraRun& ovra = **started;
    if (!c.loggedIn) ovra.WriteConfig("");
    // A command that would run: the checks come first, before its options are even looked at.
    support::RunResult r = ovra.Run({"publishbuildrecord", "--nope"}, c.env);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, Failed(c.want));
    EXPECT_EQ(r.err, "");
    // Requests() without a name counts every kind of request, so this rules out discovery as well
    // as uploads.
    EXPECT_EQ(ovra.standin().Requests().size(), 0u);
  }
}

// Help is read in an offline lint step or while the service is down: none of the checks above,
// nor the broker, stand in its way. Everything that is not help still meets them.
TEST(RunDriverE2E, HelpNeedsNoToolchainLoginOrBroker) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  ovra.WriteConfig("");
  // Anything here is enough to stop a run that is not help. The closed port matters too: a help
  // run that tried discovery would fail to connect and exit with 1, so the expected status 0 shows
  // that it did not try.
  const EnvChanges hostile = {{"LOGICAL_APP_NAME", "x"},
                              {"TOOLCHAIN_ID", std::nullopt},
                              {"OVRA_UPLOAD_CONCURRENCY", "abc"},
                              {"OVRA_BROKER_URL_PROD", support::ClosedPortURL()}};
  struct Case {
    std::vector<std::string> args;
    // Compared as a prefix, so options and descriptions further down a page can change without
    // touching these rows.
    std::string page;  // how the page starts
  } cases[] = {
      {{"help"}, "NAME:\n   ovra - Integrate with Ovralyn service\n\nUSAGE:\n   nimbra ovra [global options] command"},
      {{"-h"}, "NAME:\n   ovra - Integrate with Ovralyn service\n"},
      {{"--help"}, "NAME:\n   ovra - Integrate with Ovralyn service\n"},
      {{"help", "evaluategate"}, "NAME:\n   ovra evaluategate - "},
      {{"h", "p"}, "NAME:\n   ovra publishtestrecord - "},
      {{"publishbuildrecord", "--help"},
       "NAME:\n   ovra publishbuildrecord - publish build record to Ovralyn\n\n"
       "USAGE:\n   nimbra ovra publishbuildrecord [command options]\n"},
      {{"p", "-h"}, "NAME:\n   ovra publishtestrecord - "},
      {{"publishdeployrecord", "-env", "dev", "--help"}, "NAME:\n   ovra publishdeployrecord - "},
      {{"g", "--forcedecision", "-h"}, "NAME:\n   ovra evaluategate - "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The rows cover help asked for by command, by flag, through the short names h, p and g, and
    // after other options. In "-env dev --help" the flag is still recognised after an option and
    // its value, and in "--forcedecision -h" after an option that takes no value.
    support::RunResult r = ovra.Run(c.args, hostile);
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with(c.page)) << r.out;
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  // An unknown help topic is still the help command's answer.
  support::RunResult topic = ovra.Run({"help", "nope"}, hostile);
  // The unknown topic gets status 3 and a line on standard error even in the hostile environment,
  // which shows that the pipeline checks were skipped here as well.
  EXPECT_EQ(topic.exitStatus, 3);
  EXPECT_EQ(topic.err, "No help topic for 'nope'\n");

  // Not help: the first check speaks, as before.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"nope"}, {"b", "-B", "main"}, {"b", "--nope", "-h"}, {"g", "-P", "-h"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // A help flag does not count in two of these rows. In "g -P -h" the option -P takes a value,
    // so -h is that value. In "b --nope -h" an unknown option comes first. No arguments at all
    // also meets the checks, although such a run prints the main help page once they pass.
    support::RunResult r = ovra.Run(args, hostile);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, Failed("ovra: Environment variable \"LOGICAL_APP_NAME\" is prohibited. Remove this "
                            "environment variable."));
  }
  EXPECT_EQ(ovra.standin().Requests().size(), 0u);
}

TEST(RunDriverE2E, OvraNoAutoAllowsTheProhibitedVariables) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  // OVRA_NO_AUTO is set to the empty string, so its presence is what counts, not its value. Two
  // prohibited variables are set to show that the exemption is not tied to one name.
  support::RunResult r = (*started)->Run({}, {{"OVRA_NO_AUTO", ""}, {"LOGICAL_APP_NAME", "x"}, {"BUILD_PREFIX", "y"}});
  EXPECT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_TRUE(r.out.starts_with("NAME:\n   ovra - Integrate with Ovralyn service")) << r.out;
}

// One broker variable points at the server that answers and the other two at a closed port. A
// wrong choice therefore fails to connect, and a right one shows up as exactly one discovery
// request. The rows show that case is ignored ("STAGING", "Dev") and that an unset or unknown
// value ("qa") means production. In the last row "pipe.int" occurs in KVD_URL, which turns dev
// into staging.
TEST(RunDriverE2E, EnvironmentPicksTheBroker) {
  struct Case {
    EnvChanges env;
    std::string broker;  // which broker variable points at the stand-in
  } cases[] = {
      {{}, "OVRA_BROKER_URL_PROD"},
      {{{"NIMBRA_DEVOPS_ENV", "STAGING"}}, "OVRA_BROKER_URL_STAGING"},
      {{{"NIMBRA_DEVOPS_ENV", "Dev"}}, "OVRA_BROKER_URL_DEV"},
      {{{"NIMBRA_DEVOPS_ENV", "qa"}}, "OVRA_BROKER_URL_PROD"},
      // The markers of the pipeline URL refine the environment.
      {{{"NIMBRA_DEVOPS_ENV", "dev"},
        {"KVD_URL", "https://pipe.int.example/x"},
        {"OVRA_MARKER_PIPELINE_INTEGRATION", "pipe.int"}},
       "OVRA_BROKER_URL_STAGING"},
  };
  const std::string closed = support::ClosedPortURL();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.broker);
    auto started = support::OvraRun::Start();
    ASSERT_TRUE(started) << started.error().text;
    support::OvraRun& ovra = **started;
    EnvChanges env = c.env;
    for (const char* name : {"OVRA_BROKER_URL_DEV", "OVRA_BROKER_URL_STAGING", "OVRA_BROKER_URL_PROD"}) {
      // c.broker is a std::string, so this compares the text of the names and not the pointers.
      env[name] = name == c.broker ? ovra.standin().BaseURL() : closed;
    }
    support::RunResult r = ovra.Run({}, env);
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_EQ(ovra.standin().Requests("discovery").size(), 1u);
  }
}

TEST(RunDriverE2E, DiscoveryFailures) {
  struct Case {
    int status;
    std::optional<std::string> body;
    // The text after "ovra: Failed: ". Statuses 401 and 403 have fixed messages. Other statuses
    // besides 200, even 201, report the code and the body, where a body that is not a JSON object
    // shows as "map[]". With 200 the body itself is checked, and a wrong type (dlms as 5) is
    // reported like a missing key.
    std::string want;
  } cases[] = {
      {401, std::nullopt, "Authentication failed, try zp login"},
      {403, std::nullopt, "You do not have access to the toolchain"},
      {404, R"({"error":"no such toolchain"})", "response code: 404body: map[error:no such toolchain]"},
      {502, "<html>bad gateway</html>", "response code: 502body: map[]"},
      {201, "", "response code: 201body: map[]"},
      {200, "[1,2]", "malformed discovery answer: no \"service_urls\" object"},
      {200, "not json", "malformed discovery answer: no \"service_urls\" object"},
      {200, R"({"service_urls":["x"]})", "malformed discovery answer: no \"service_urls\" object"},
      {200, R"({"service_urls":{"dlms":"a","gateservice":"b","lyrabroker":"c","cfapi":"d","controlcenter":"e"}})",
       "malformed discovery answer: \"service_urls\" has no text \"envid\""},
      {200,
       R"({"service_urls":{"dlms":5,"gateservice":"b","lyrabroker":"c","cfapi":"d","controlcenter":"e","envid":"f"}})",
       "malformed discovery answer: \"service_urls\" has no text \"dlms\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    auto started = support::OvraRun::Start();
    ASSERT_TRUE(started) << started.error().text;
    support::OvraRun& ovra = **started;
    // Has to be in place before the run starts; otherwise the run would be judged against a
    // different answer.
    ASSERT_TRUE(ovra.standin().SetAnswer("discovery", c.status, c.body));
    support::RunResult r = ovra.Run({"publishbuildrecord"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, Failed("ovra: Failed: " + c.want));
    EXPECT_EQ(r.err, "");
    auto requests = ovra.standin().Requests();
    // Exactly one request means that discovery is not retried, even after a 502, and that the
    // command sent nothing after the failure. It also guards the indexing below.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["target"], "/globalauth/toolchainids/tc-1");
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(requests[0]["headers"]["authorization"], support::kTestToken);
    EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json");
  }
}

TEST(RunDriverE2E, DiscoveryToleratesExtraKeysAndAnEmptyConsole) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  std::string base = ovra.standin().BaseURL();
  // The keys "other" and "more" are unknown and must be ignored. The empty addresses are accepted
  // because their keys are present and hold text; leaving one out would be a malformed answer.
  base::json::Value answer = {{"other", 1},
                              {"service_urls",
                               {{"dlms", base + "/dlms"},
                                {"gateservice", ""},
                                {"lyrabroker", ""},
                                {"cfapi", ""},
                                {"controlcenter", ""},
                                {"envid", "e"},
                                {"more", "x"}}}};
  ASSERT_TRUE(ovra.standin().SetAnswer("discovery", 200, base::json::Write(answer)));
  support::RunResult r =
      ovra.Run({"b", "-B", "m", "-R", "r", "-C", "c", "-S", "pass", "-N", "1", "-L", "a"},
               {{"KVD_URL", "k"}, {"PIPELINE_ID", "p"}, {"PIPELINE_STAGE_ID", "s"}, {"KVD_JOB_ID", "j"}});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, "ovra: Build record uploaded successfully\nOK\n");
  auto builds = ovra.standin().Requests("build");
  ASSERT_EQ(builds.size(), 1u);
  // The empty address leaves nothing on either side of "://", so the path follows at once. The
  // rest comes from the variables above and from discovery: pipeline p, stage s, job j, and env_id
  // e from "envid".
  EXPECT_EQ(builds[0]["json"]["job_url"], ":///devops/pipelines/p/s/j?env_id=e");
}

// Brokers that answer nonsense or nothing: a discovery failure, never a crash or a hang.
TEST(RunDriverE2E, NonsenseBrokers) {
  using support::TestHttpRequest;
  using support::TestHttpResponse;
  // 16 << 20 is 16,777,216 bytes. The handler below captures this string by reference, so it is
  // declared before the server and outlives it.
  const std::string huge(16 << 20, 'x');
  support::TestHttpServer server;
  server.Handle("GET", "/huge/globalauth/toolchainids/tc-1", [&](const TestHttpRequest&, TestHttpResponse& res) {
    res.SetContent(R"({"pad":")" + huge + R"("})", "application/json");
  });
  server.Handle("GET", "/deep/globalauth/toolchainids/tc-1", [](const TestHttpRequest&, TestHttpResponse& res) {
    // Balanced brackets nested 200,000 deep. A parser that recurses without a depth limit could
    // run out of stack here, so the case expects an ordinary malformed answer instead.
    res.SetContent(std::string(200000, '[') + std::string(200000, ']'), "application/json");
  });
  server.Handle("GET", "/loop/globalauth/toolchainids/tc-1", [](const TestHttpRequest&, TestHttpResponse& res) {
    res.status = 302;
    // The redirect points back to its own path, so the run ends only if the client gives up
    // following it.
    res.headers.push_back({"Location", "/loop/globalauth/toolchainids/tc-1"});
  });
  server.Start();
  support::RawCapture closing("");  // accepts, reads the request, closes without a word

  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  struct Case {
    std::string broker;
    // For /huge and /deep this is the complete output. The other rows stop at the URL or its host,
    // because what follows is the text of a transport error, which is not pinned.
    std::string wantPrefix;
  } cases[] = {
      {server.URL("/huge"), Failed("ovra: Failed: malformed discovery answer: no \"service_urls\" object")},
      {server.URL("/deep"), Failed("ovra: Failed: malformed discovery answer: no \"service_urls\" object")},
      {server.URL("/loop"), "FAILED\novra: Failed: GET \"" + server.URL("/loop")},
      {closing.URL(), "FAILED\novra: Failed: GET \"" + closing.URL()},
      {support::ClosedPortURL(), "FAILED\novra: Failed: GET \"http://127.0.0.1:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.broker);
    support::RunResult r = ovra.Run({"evaluategate"}, {{"OVRA_BROKER_URL_PROD", c.broker}});
    // A signal of 0 tells a reported failure apart from a process that was killed, as by a stack
    // overflow.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitStatus, 1);
    // The printed output is cut to 300 characters so that a failed check cannot flood the log if a
    // huge body ends up in the message.
    EXPECT_TRUE(r.out.starts_with(c.wantPrefix)) << r.out.substr(0, 300);
    EXPECT_TRUE(r.out.ends_with("\n\n")) << r.out.substr(0, 300);
  }
}

TEST(RunDriverE2E, ParserOutcomes) {
  // Date and time at the start of a log line, with a trailing space. It checks the shape alone, so
  // the zone set below does not change the outcome.
  const std::string logLine = R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string outPrefix;
    std::string errRegex;  // "" for nothing on standard error
    // Rows that leave this out expect one discovery request; the two that ask for help turn it
    // off.
    bool discovers = true;
  } cases[] = {
      {{}, 0, "NAME:\n   ovra - Integrate with Ovralyn service", ""},
      {{"help", "evaluategate"}, 0, "NAME:\n   ovra evaluategate - ", "", false},
      {{"publishdeployrecord", "-h"}, 0, "NAME:\n   ovra publishdeployrecord - ", "", false},
      {{"nope"}, 3, "", "^No help topic for 'nope'\n$"},
      {{"evaluategate", "--bogus"},
       1,
       "Incorrect Usage: flag provided but not defined: -bogus\n\nNAME:",
       logLine + "flag provided but not defined: -bogus\n$"},
      {{"g", "-P"}, 1, "Incorrect Usage: ", logLine + ".+\n$"},
  };
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // All rows share one server, whose requests add up, so each row measures the increase from
    // here instead of an absolute count.
    size_t before = ovra.standin().Requests("discovery").size();
    support::RunResult r = ovra.Run(c.args, {{"TZ", "XST-05:30"}});
    EXPECT_EQ(r.exitStatus, c.status) << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with(c.outPrefix)) << r.out;
    // An empty pattern would match any text, so "nothing on standard error" needs an exact
    // comparison of its own.
    if (c.errRegex.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(std::regex_search(r.err, std::regex(c.errRegex))) << r.err;
    }
    // Discovery comes before parsing, whatever the arguments, unless they ask only for help.
    EXPECT_EQ(ovra.standin().Requests("discovery").size(), before + (c.discovers ? 1 : 0));
  }
}

TEST(RunDriverE2E, TraceBlocksWithoutTheToken) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  const std::string base = ovra.standin().BaseURL();
  // The refusal in "proceed" makes the command exit with 1. The keys are deliberately worth
  // noting: the answer has decision_id first, while the trace expected below prints contents
  // first, in sorted order.
  ASSERT_TRUE(ovra.standin().SetAnswer("gate", 200, R"({"decision_id":"d","contents":{"proceed":false}})"));
  const std::vector<std::string> gate = {"evaluategate", "-P", "p", "-N", "1", "-L", "a", "-D"};

  support::RunResult r = ovra.Run(gate, {{"NIMBRA_TRACE", "true"}});
  EXPECT_EQ(r.exitStatus, 1);
  ExpectNoToken(r);
  // Discovery runs before the command, so its block must open the trace. The text stops inside the
  // response body, where the service addresses begin.
  const std::string discovery =
      "GetOvralynServerDetails called\n\n****************** REQUEST **********************\n"
      "Method:  GET\nUrl:  " +
      base +
      "/globalauth/toolchainids/tc-1\nBody:  <nil>\n"
      "Header.Authorization: *****\nHeader.Content-Type:  application/json\n"
      "*************************************************\n\n"
      "****************** RESPONSE **********************\nStatusCode:  200\nBody:  map[service_urls:map[";
  EXPECT_TRUE(r.err.starts_with(discovery)) << r.err;
  // The URL is built from the options: -L gives "a", -N gives "1" and -P gives "p". The block is
  // searched for and not compared as a whole, since the discovery block comes before it and the
  // log line after it.
  const std::string request =
      "evaluategate called\n\n****************** REQUEST **********************\n"
      "Method:  POST\nUrl:  " +
      base +
      "/gate/api/v5/toolchainids/tc-1/buildartifacts/a/builds/1/policies/p/decisions\n"
      "Body:  <nil>\nHeader.Authorization: *****\nHeader.Content-Type:  application/json\n"
      "*************************************************\n\n"
      "****************** RESPONSE **********************\nStatusCode:  200\n"
      "Body:  map[contents:map[proceed:false] decision_id:d]\n"
      "*************************************************\n\n";
  EXPECT_NE(r.err.find(request), std::string::npos) << r.err;
  // The parser's log line comes last.
  EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(\n\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Exit\n$)"))) << r.err;

  // To a file: the same blocks there, nothing on standard error but the log line.
  std::string tracePath = ovra.dir().str() + "/trace.log";
  // A value of NIMBRA_TRACE that is a path sends the blocks to that file, where "true" sent them
  // to standard error.
  r = ovra.Run({"b", "-B", "m", "-R", "r", "-C", "c", "-S", "pass", "-N", "1", "-L", "a"},
               {{"NIMBRA_TRACE", tracePath}});
  EXPECT_EQ(r.exitStatus, 0);
  // This run succeeds, so there is no closing log line either and standard error stays empty.
  EXPECT_EQ(r.err, "");
  ExpectNoToken(r);
  std::string trace = support::ReadFile(tracePath);
  EXPECT_NE(trace.find("publishbuildrecord called\n"), std::string::npos) << trace;
  // A request body is traced as JSON text, unlike the map form used for responses. The comparison
  // ends after the first two keys, leaving the rest of the record open.
  EXPECT_NE(trace.find("Body:  {\"build_id\":\"1\",\"custom_metadata\":{\"event_source\":\"OVRA_CLI\"},"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("Header.Authorization: *****\n"), std::string::npos);
  // ExpectNoToken saw only the two streams, so the trace file needs its own search.
  EXPECT_EQ(trace.find(support::kTestTokenSecret), std::string::npos);

  // A failed discovery traces its own line.
  ASSERT_TRUE(ovra.standin().SetAnswer("discovery", 403, R"({"why":"no"})"));
  // No command is needed, because a run without arguments still does discovery. The trace shows
  // the status and the body, which the user's message for 403 leaves out.
  r = ovra.Run({}, {{"NIMBRA_TRACE", "true"}});
  EXPECT_NE(r.err.find("GetOvralynServerDetails: Failed with status 403:  map[why:no]\n"), std::string::npos) << r.err;
  ExpectNoToken(r);
}

TEST(RunDriverE2E, DiscoveryOverHTTPSVerifiesTheCertificate) {
  support::TestCA ca;
  ASSERT_TRUE(ca.ok);
  auto started = support::OvraRun::Start({"--tls-cert", ca.cert, "--tls-key", ca.key});
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  // Built from the port to make the scheme and the host explicit; the expected error text below
  // repeats this string.
  std::string broker = "https://127.0.0.1:" + std::to_string(ovra.standin().port());

  support::RunResult r = ovra.Run({}, {{"OVRA_BROKER_URL_PROD", broker}});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_TRUE(r.out.starts_with("FAILED\novra: Failed: GET \"" + broker + "/globalauth/toolchainids/tc-1\": "))
      << r.out;
  // A refused connection would give the same opening text, so the word "certificate" is what shows
  // that verification caused the failure.
  EXPECT_NE(r.out.find("certificate"), std::string::npos) << r.out;

  // The one difference from the run above is SSL_CERT_FILE, which names the test authority.
  // Success here shows that the first run failed for lack of trust and not because of the server.
  r = ovra.Run({}, {{"OVRA_BROKER_URL_PROD", broker}, {"SSL_CERT_FILE", ca.ca}});
  EXPECT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_TRUE(r.out.starts_with("NAME:\n   ovra - Integrate with Ovralyn service")) << r.out;
}

}  // namespace
