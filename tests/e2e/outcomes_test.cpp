// End to end: the outcomes a pipeline relies on. A forced gate passes only on a decision to
// proceed, and ends with 4 where it got no decision; OVRA_FAIL_ON_ERROR turns reported failures
// into status 1 without changing a printed byte; a directory as --filelocation; every open
// SonarQube issue, page by page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/base64.h"
#include "base/json.h"
#include "support/ovra_run.h"
#include "support/text.h"

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using support::EnvChanges;
using support::Replace;
using support::With;

// The time is matched by its shape alone, since its value differs from run to run.
const std::string kExitLine = R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Exit\n$)";

// The names of the files sent to the record store, in the order they arrived.
std::vector<std::string> Uploaded(const support::OvraRun& ovra) {
  // This lists requests, not accepted records: an upload the store answered with 503 is in it too.
  // A request without the member shows up as "?" and so fails the comparison instead of being left
  // out.
  std::vector<std::string> names;
  for (const Value& request : ovra.standin().Requests("test"))
    names.push_back(request["json"].value("test_artifact", "?"));
  return names;
}

struct Answer {
  std::string kind;
  int status;
  std::string body;
};

// Starts a stand-in; `urls` replace members of its discovery answer ("{BASE}", "{CLOSED}" are
// substituted) and `answer` forces one route's answer.
std::unique_ptr<support::OvraRun> Start(const std::map<std::string, std::string>& urls,
                                        const std::optional<Answer>& answer, const std::string& closed) {
  auto started = support::OvraRun::Start();
  // The ASSERT macros return nothing and cannot be used in a function with a result, so the
  // failure is recorded and a null pointer returned. Callers must check it with ASSERT_TRUE before
  // use.
  if (!started) {
    ADD_FAILURE() << started.error().text;
    return nullptr;
  }
  std::unique_ptr<support::OvraRun> ovra = std::move(*started);
  const std::string base = ovra->standin().BaseURL();
  if (!urls.empty()) {
    Value all = {{"dlms", base + "/dlms"},   {"gateservice", base + "/gate"},      {"lyrabroker", base},
                 {"cfapi", base + "/cfapi"}, {"controlcenter", base + "/console"}, {"envid", "standin-env"}};
    // {BASE} and {CLOSED} stand in the tables because neither address is known when a table is
    // written. Callers whose values do not mention {CLOSED} may pass an empty `closed`.
    for (const auto& [key, value] : urls) all[key] = Replace(Replace(value, "{BASE}", base), "{CLOSED}", closed);
    EXPECT_TRUE(ovra->standin().SetAnswer("discovery", 200, base::json::Write(Value{{"service_urls", all}})));
  }
  if (answer) {
    EXPECT_TRUE(ovra->standin().SetAnswer(answer->kind, answer->status, answer->body));
  }
  return ovra;
}

// With --forcedecision every ending without a decision is status 4, the status on which a
// pipeline asks again: a gate that gave no usable answer (with the "Exit" line), and a broker that
// gave none (down, cut off, cut short, a 5xx). What asking again cannot mend stays 1: a refusal of
// the broker, a check before it, a setting (a negative decision, status 1, is in records_test).
// The same run without the switch prints the same and ends as it would have: 0 once the gate was
// reached, 1 when the run stopped before it.
TEST(OutcomesE2E, ForcedGateFailsClosed) {
  const std::vector<std::string> gate = {"evaluategate", "-P", "prod", "-N", "42", "-L", "app"};
  const std::string closed = support::ClosedPortURL();
  support::ScriptedServer cutShort({"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{}"});
  support::ScriptedServer statusOnly({"HTTP/1.1 200 OK\r\n"});
  support::ScriptedServer silentClose({""});
  const std::string path = "/globalauth/toolchainids/tc-1";
  const std::string proceed = R"({"decision_id":"d","contents":{"proceed":true}})";
  struct Case {
    std::string name;
    std::map<std::string, std::string> urls;  // discovery answer members ("{CLOSED}" substituted)
    std::string broker;                       // "" for the stand-in
    std::optional<Answer> answer;
    EnvChanges env;
    bool loggedOut;
    int wantForced;
    int wantPlain;        // the status without the switch; the gate is asked only when it is 0
    std::string wantOut;  // the beginning of standard output, "{CLOSED}" substituted
    std::string wantErr;  // a regular expression standard error matches; "": nothing
  };
  const std::vector<Case> cases = {
      // The gate gives no decision.
      {"service unreachable",
       {{"gateservice", "{CLOSED}"}},
       "",
       {},
       {},
       false,
       4,
       0,
       "FAILED\novra: Failed to evaluate gate, POST \"{CLOSED}/api/v5/toolchainids/tc-1/",
       kExitLine},
      {"answer 500",
       {},
       "",
       Answer{"gate", 500, R"({"error":"policy store down"})"},
       {},
       false,
       4,
       0,
       "FAILED\novra: Failed to evaluate gate, policy store down\n\n",
       kExitLine},
      {"answer 404 without a body",
       {},
       "",
       Answer{"gate", 404, ""},
       {},
       false,
       4,
       0,
       "FAILED\novra: Failed to evaluate gate, <nil>\n\n",
       kExitLine},
      {"200 of the wrong shape: nothing",
       {},
       "",
       Answer{"gate", 200, "{}"},
       {},
       false,
       4,
       0,
       "FAILED\novra: Failed to evaluate gate, the answer has no text \"decision_id\" and no boolean "
       "\"contents.proceed\": map[]\n\n",
       kExitLine},
      {"200 of the wrong shape: proceed a text",
       {},
       "",
       Answer{"gate", 200, R"({"decision_id":"d","contents":{"proceed":"true"}})"},
       {},
       false,
       4,
       0,
       "FAILED\novra: Failed to evaluate gate, the answer has no boolean \"contents.proceed\": map[]\n\n",
       kExitLine},
      {"200 of the wrong shape: decision_id a number",
       {},
       "",
       Answer{"gate", 200, R"({"decision_id":7,"contents":{"proceed":true}})"},
       {},
       false,
       4,
       0,
       "FAILED\novra: Failed to evaluate gate, the answer has no text \"decision_id\": map[]\n\n",
       kExitLine},
      {"200 that is not JSON",
       {},
       "",
       Answer{"gate", 200, "proceed"},
       {},
       false,
       4,
       0,
       "FAILED\novra: Failed to evaluate gate, the answer has no text \"decision_id\" and no boolean "
       "\"contents.proceed\": map[]\n\n",
       kExitLine},
      {"gate service URL unusable",
       {{"gateservice", "http://bad host/"}},
       "",
       {},
       {},
       false,
       4,
       0,
       "FAILED\novra: Internal error invalid Gateservice URL\n\n",
       kExitLine},
      {"console URL unusable",
       {{"controlcenter", "http://bad host/"}},
       "",
       Answer{"gate", 200, proceed},
       {},
       false,
       4,
       0,
       "FAILED\novra: Internal error invalid ControlCenter URL\n\n",
       kExitLine},
      {"proceed", {}, "", Answer{"gate", 200, proceed}, {}, false, 0, 0, std::string(78, '*'), ""},
      // The broker gives no answer: the gate is never asked.
      {"broker down", {}, closed, {}, {}, false, 4, 1, "FAILED\novra: Failed: GET \"" + closed + path + "\": ", ""},
      {"broker cuts its answer short",
       {},
       cutShort.URL(),
       {},
       {},
       false,
       4,
       1,
       "FAILED\novra: Failed: GET \"" + cutShort.URL(path) + "\": answer cut short: 2 of 1000 bytes\n\n",
       ""},
      {"broker closes after the status line",
       {},
       statusOnly.URL(),
       {},
       {},
       false,
       4,
       1,
       "FAILED\novra: Failed: GET \"" + statusOnly.URL(path) + "\": ",
       ""},
      {"broker closes without a word",
       {},
       silentClose.URL(),
       {},
       {},
       false,
       4,
       1,
       "FAILED\novra: Failed: GET \"" + silentClose.URL(path) + "\": ",
       ""},
      {"broker answers 500",
       {},
       "",
       Answer{"discovery", 500, R"({"error":"down"})"},
       {},
       false,
       4,
       1,
       "FAILED\novra: Failed: response code: 500body: map[error:down]\n\n",
       ""},
      {"broker answers 503 with a page",
       {},
       "",
       Answer{"discovery", 503, "<html>busy</html>"},
       {},
       false,
       4,
       1,
       "FAILED\novra: Failed: response code: 503body: map[]\n\n",
       ""},
      // What asking again cannot mend.
      {"broker answers 401",
       {},
       "",
       Answer{"discovery", 401, "{}"},
       {},
       false,
       1,
       1,
       "FAILED\novra: Failed: Authentication failed, try zp login\n\n",
       ""},
      {"broker answers 403",
       {},
       "",
       Answer{"discovery", 403, "{}"},
       {},
       false,
       1,
       1,
       "FAILED\novra: Failed: You do not have access to the toolchain\n\n",
       ""},
      {"broker answers 404",
       {},
       "",
       Answer{"discovery", 404, R"({"error":"no such toolchain"})"},
       {},
       false,
       1,
       1,
       "FAILED\novra: Failed: response code: 404body: map[error:no such toolchain]\n\n",
       ""},
      {"broker answers 200 without endpoints",
       {},
       "",
       Answer{"discovery", 200, "{}"},
       {},
       false,
       1,
       1,
       "FAILED\novra: Failed: malformed discovery answer: ",
       ""},
      {"broker URL unusable",
       {},
       "ftp://broker.example",
       {},
       {},
       false,
       1,
       1,
       "FAILED\novra: Failed: GET \"ftp://broker.example" + path + "\": ",
       ""},
      {"toolchain missing",
       {},
       closed,
       {},
       {{"TOOLCHAIN_ID", std::nullopt}},
       false,
       1,
       1,
       "FAILED\novra: Environment variable \"TOOLCHAIN_ID\" is missing.\n\n",
       ""},
      {"prohibited variable",
       {},
       closed,
       {},
       {{"LOGICAL_APP_NAME", "app"}},
       false,
       1,
       1,
       "FAILED\novra: Environment variable \"LOGICAL_APP_NAME\" is prohibited.",
       ""},
      {"not logged in", {}, closed, {}, {}, true, 1, 1, "FAILED\novra: You are not logged in.", ""},
      {"configuration error",
       {},
       closed,
       {},
       {{"OVRA_RETRIES", "many"}},
       false,
       1,
       1,
       "",
       "^configuration error: OVRA_RETRIES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wine's WinHTTP takes a head that breaks off before its blank line as a whole answer
    // without headers, where the Linux transport reports the transport error.
    if (support::PluginUnderRunner() && c.broker == statusOnly.URL()) continue;
    auto ovra = Start(c.urls, c.answer, closed);
    ASSERT_TRUE(ovra);
    if (c.loggedOut) ovra->WriteConfig("");
    EnvChanges env = c.env;
    if (!c.broker.empty()) {
      for (const char* name : {"OVRA_BROKER_URL_DEV", "OVRA_BROKER_URL_STAGING", "OVRA_BROKER_URL_PROD"})
        env[name] = c.broker;
    }
    const std::string wantOut = Replace(c.wantOut, "{CLOSED}", closed);

    support::RunResult forced = ovra->Run(With(gate, {"--forcedecision"}), env);
    EXPECT_EQ(forced.signal, 0);
    EXPECT_EQ(forced.exitStatus, c.wantForced) << forced.out << forced.err;
    EXPECT_TRUE(forced.out.starts_with(wantOut)) << forced.out;
    if (wantOut.empty()) {
      EXPECT_EQ(forced.out, "");
    }
    if (c.wantErr.empty()) {
      EXPECT_EQ(forced.err, "");
    } else {
      EXPECT_TRUE(std::regex_search(forced.err, std::regex(c.wantErr))) << forced.err;
    }
    if (c.wantForced == 0) {
      EXPECT_TRUE(forced.out.ends_with("OK\n")) << forced.out;
    } else if (c.wantForced == 4) {
      EXPECT_EQ(forced.out.find("NAME:"), std::string::npos) << "no help page";
    }
    if (c.wantPlain != 0) {
      EXPECT_TRUE(ovra->standin().Requests("gate").empty()) << "the gate is never asked";
    }

    support::RunResult plain = ovra->Run(gate, env);
    EXPECT_EQ(plain.exitStatus, c.wantPlain) << plain.out << plain.err;
    EXPECT_EQ(plain.out, forced.out);
    if (c.wantPlain == 0) {
      EXPECT_EQ(plain.err, "");
    }
  }
}

// The switch --forcedecision in each of its forms, through the alias too; given as false it is
// off. A run that ends before the gate ends with 4 under it, with 1 without it.
TEST(OutcomesE2E, ForcedDecisionInEachOfItsForms) {
  const std::string closed = support::ClosedPortURL();
  const std::string path = "/globalauth/toolchainids/tc-1";
  const std::vector<std::pair<std::vector<std::string>, int>> forms = {
      {{"evaluategate", "-P", "prod", "-N", "42", "-L", "app", "-D"}, 4},
      {{"g", "-D", "-P", "prod", "-N", "42", "-L", "app"}, 4},
      {{"g", "-P", "prod", "-N", "42", "-L", "app", "--forcedecision=true"}, 4},
      {{"g", "-P", "prod", "-N", "42", "-L", "app", "--forcedecision=false"}, 1},
      {{"publishbuildrecord", "-B", "m", "-R", "r", "-C", "c", "-S", "pass", "-N", "1", "-L", "a"}, 1},
      {{"g", "-P", "prod", "-N", "42", "-L", "app", "-D", "--nosuchflag"}, 1},  // a usage error: no run to force
  };
  auto ovra = Start({}, {}, closed);
  ASSERT_TRUE(ovra);
  for (const auto& [args, want] : forms) {
    SCOPED_TRACE(testing::PrintToString(args));
    support::RunResult r = ovra->Run(args, {{"OVRA_BROKER_URL_PROD", closed}});
    EXPECT_EQ(r.exitStatus, want) << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with("FAILED\novra: Failed: GET \"" + closed + path + "\": ")) << r.out;
  }
}

// Each case runs with OVRA_FAIL_ON_ERROR set to `value` and without it: the same output and the
// same requests, and only the exit status may differ.
TEST(OutcomesE2E, FailOnErrorChangesOnlyTheExitStatus) {
  // The list ends with -F on purpose: With() appends the file location as its value.
  const std::vector<std::string> test = {"publishtestrecord", "-T", "fvt", "-N", "1", "-L", "app", "-F"};
  const std::vector<std::string> gate = {"evaluategate", "-P", "prod", "-N", "1", "-L", "app"};
  const Answer refuse{"gate", 200, R"({"decision_id":"d","contents":{"proceed":false}})"};
  // `wantSent` has a default so that cases which upload no test file can leave it out.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string value;
    std::optional<Answer> answer;
    int want;         // with the variable
    int wantWithout;  // without it
    std::vector<std::string> wantSent = {};
  };
  // On are "1" and "true" in any mix of cases; "yes", "0" and an empty value are off. The variable
  // lifts 0 to 1 and leaves other results alone: a forced gate without a decision stays 4 and an
  // unknown help topic stays 3. A gate that says no is a result and not a failure, so without the
  // switch it stays 0.
  const std::vector<Case> cases = {
      {"good files", With(test, {"good/*"}), "true", {}, 0, 0, {"a.xml", "b.json"}},
      {"good and bad files", With(test, {"mixed/*"}), "TRUE", {}, 1, 0, {"a.xml", "d.json"}},
      {"good and bad files, 1", With(test, {"mixed/*"}), "1", {}, 1, 0, {"a.xml", "d.json"}},
      {"good and bad files, mixed case", With(test, {"mixed/*"}), "tRuE", {}, 1, 0, {"a.xml", "d.json"}},
      {"another value is off", With(test, {"mixed/*"}), "yes", {}, 0, 0, {"a.xml", "d.json"}},
      {"0 is off", With(test, {"mixed/*"}), "0", {}, 0, 0, {"a.xml", "d.json"}},
      {"empty is off", With(test, {"mixed/*"}), "", {}, 0, 0, {"a.xml", "d.json"}},
      {"refused records",
       With(test, {"good/*"}),
       "1",
       Answer{"test", 503, R"({"status":"busy"})"},
       1,
       0,
       {"a.xml", "b.json"}},
      {"nothing found", With(test, {"none/*.xml"}), "1", {}, 1, 0},
      {"build record refused",
       {"b", "-B", "m", "-R", "r", "-C", "c", "-S", "pass", "-N", "1", "-L", "a"},
       "1",
       Answer{"build", 500, "{}"},
       1,
       0},
      {"deploy status refused", {"d", "-E", "qa", "-S", "done", "-N", "1", "-L", "a"}, "1", {}, 1, 0},
      {"gate says no, no switch: a decision, not an error", gate, "1", refuse, 0, 0},
      {"gate says no, forced", With(gate, {"-D"}), "1", refuse, 1, 1},
      {"gate answers 500, no switch", gate, "1", Answer{"gate", 500, "{}"}, 1, 0},
      {"gate answers 500, forced: no decision", With(gate, {"-D"}), "1", Answer{"gate", 500, "{}"}, 4, 4},
      {"missing option stays 1", {"publishtestrecord", "-T", "fvt"}, "1", {}, 1, 1},
      {"unknown help topic stays 3", {"help", "nosuch"}, "1", {}, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<support::RunResult> runs;
    std::vector<std::vector<std::string>> uploads;
    // The second value is an empty optional, meaning the variable is not set at all. That differs
    // from the case "empty is off", where it is set to an empty text.
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(c.value), std::optional<std::string>()}) {
      auto ovra = Start({}, c.answer, "");
      ASSERT_TRUE(ovra);
      ovra->dir().Write("good/a.xml", "<testsuite/>");
      ovra->dir().Write("good/b.json", "{}");
      ovra->dir().Write("mixed/a.xml", "<testsuite/>");
      // The element is left open, so this file is refused as XML, and c.txt below has an
      // unsupported format. Of the four files in mixed/ that leaves a.xml and d.json to be sent.
      ovra->dir().Write("mixed/b.xml", "<testsuite>");
      ovra->dir().Write("mixed/c.txt", "x");
      ovra->dir().Write("mixed/d.json", "[]");
      runs.push_back(ovra->Run(c.args, {{"OVRA_FAIL_ON_ERROR", value}}));
      uploads.push_back(Uploaded(*ovra));
    }
    // The order follows the list of values above: first with the variable, then without.
    const support::RunResult& strict = runs[0];
    const support::RunResult& plain = runs[1];
    EXPECT_EQ(strict.signal, 0);
    EXPECT_EQ(strict.exitStatus, c.want) << strict.out << strict.err;
    EXPECT_EQ(plain.exitStatus, c.wantWithout) << plain.out << plain.err;
    EXPECT_EQ(strict.out, plain.out);
    const std::regex stamp(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)");  // of the "Exit" line
    // The two runs may fall into different seconds, so the time stamps are levelled before the
    // texts are compared.
    EXPECT_EQ(std::regex_replace(strict.err, stamp, "TS"), std::regex_replace(plain.err, stamp, "TS"));
    EXPECT_EQ(uploads[0], uploads[1]);
    EXPECT_EQ(uploads[0], c.wantSent);
  }
}

// A selected directory stands for the supported regular files directly inside it, in name order.
TEST(OutcomesE2E, DirectoriesAsFileLocation) {
  struct Case {
    std::string location;
    std::string wantOut;
    std::vector<std::string> wantUploaded;
  };
  // {D} is the location as the user spelled it, with one slash at its end. Entries missing here
  // are passed over without a word: d.txt, E.XML with its upper-case ending, the directories sub
  // and dir.xml, and the dangling link. bad.xml has a supported ending, so it is selected and then
  // reported as invalid.
  const std::string results =
      "ovra: Successfully uploaded {D}a.xml\nOK\n"
      "ovra: Successfully uploaded {D}b.json\nOK\n"
      "FAILED\novra: The specified file: {D}bad.xml is not a valid XML file. File ignored.\n\n"
      "ovra: Successfully uploaded {D}c.info\nOK\n"
      "ovra: Successfully uploaded {D}link.xml\nOK\n";
  const std::vector<std::string> resultFiles = {"a.xml", "b.json", "c.info", "link.xml"};
  // "results" and "results/" must print the same, so a slash is added only where there is none.
  // The message for an empty directory, however, repeats the location exactly as given.
  const std::vector<Case> cases = {
      {"results", Replace(results, "{D}", "results/"), resultFiles},
      {"results/", Replace(results, "{D}", "results/"), resultFiles},
      {"./results", Replace(results, "{D}", "./results/"), resultFiles},
      {"empty", "FAILED\nNo file(s) found at specified file location empty\n\n", {}},
      {"empty/", "FAILED\nNo file(s) found at specified file location empty/\n\n", {}},
      {"build/*/test-results",
       "ovra: Successfully uploaded build/m1/test-results/t1.xml\nOK\n"
       "ovra: Successfully uploaded build/m2/test-results/t2.json\nOK\n"
       "ovra: Successfully uploaded build/m2/test-results/t3.xml\nOK\n",
       {"t1.xml", "t2.json", "t3.xml"}},
      // m1 and m2 hold only a subdirectory, which is not entered; a matched file is kept as it is.
      {"build/*",
       "ovra: Successfully uploaded build/m3/other.xml\nOK\n"
       "FAILED\nThe format(mime) of the file build/notes.txt is not supported\n\n",
       {"other.xml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    auto started = support::OvraRun::Start();
    ASSERT_TRUE(started) << started.error().text;
    support::OvraRun& ovra = **started;
    const support::TempDir& d = ovra.dir();
    d.Write("results/a.xml", "<testsuite/>");
    d.Write("results/b.json", "{}");
    d.Write("results/bad.xml", "<a>");
    d.Write("results/c.info", "TN:\n");
    d.Write("results/d.txt", "not a result");
    d.Write("results/E.XML", "<a/>");
    d.Write("results/sub/x.xml", "<a/>");
    // A directory whose name looks like a result file, to show that the kind of entry is checked
    // and not just its ending.
    fs::create_directory(d.str("results/dir.xml"));
    d.Write("elsewhere/linked.xml", "<a/>");
    // A relative link target is resolved from the directory of the link, here results/. The linked
    // file is uploaded under the name of the link, link.xml, not linked.xml.
    fs::create_symlink("../elsewhere/linked.xml", d.str("results/link.xml"));
    fs::create_symlink("../elsewhere/missing.json", d.str("results/dangling.json"));
    // Not empty in the strict sense: it holds an unsupported file and a subdirectory with a good
    // one, and neither may count as found.
    d.Write("empty/readme.txt", "x");
    d.Write("empty/sub/y.xml", "<a/>");
    d.Write("build/m1/test-results/t1.xml", "<a/>");
    // t3.xml is written before t2.json and yet expected after it, so the order cannot be the order
    // of creation.
    d.Write("build/m2/test-results/t3.xml", "<a/>");
    d.Write("build/m2/test-results/t2.json", "{}");
    d.Write("build/m3/other.xml", "<a/>");
    d.Write("build/notes.txt", "x");

    support::RunResult r = ovra.Run({"publishtestrecord", "-F", c.location, "-T", "unittest", "-N", "1", "-L", "app"});
    EXPECT_EQ(r.signal, 0);
    // The status is 0 even where the output says FAILED, as in the cases with bad.xml or with no
    // files found.
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, c.wantOut);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Uploaded(ovra), c.wantUploaded);
  }
}

// Every open issue reaches the summary, read in pages of 250 whose URL lines are printed first.
// A server that sends more issues than the page asked for: each page keeps its first 250, the
// summary at most 10,000, and the pages are read on as full ones. A server that sent 200,000 per
// page once made 8 million issues, 2.9 GB of memory and a 666 MB summary.
TEST(OutcomesE2E, EverySonarqubeIssuePageByPageAndBounded) {
  struct Case {
    int issues;
    int pageSize;  // what the server sends per page, whatever was asked; 0: what was asked
    int wantPages;
    size_t wantKept;
  };
  const Case cases[] = {
      {0, 0, 1, 0},
      {249, 0, 1, 249},
      {250, 0, 1, 250},
      {251, 0, 2, 251},
      {600, 0, 3, 600},
      {10100, 0, 40, 10000},
      {200000, 200000, 2, 250},
      {12000, 3000, 5, 1000},
      {45000, 1000, 40, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.issues) + " issues in pages of " + std::to_string(c.pageSize));
    std::vector<std::string> args = {"--sonar-issues", std::to_string(c.issues)};
    if (c.pageSize != 0) args.insert(args.end(), {"--sonar-page-size", std::to_string(c.pageSize)});
    auto started = support::OvraRun::Start(args);
    ASSERT_TRUE(started) << started.error().text;
    support::OvraRun& ovra = **started;
    ovra.dir().Write("report-task.txt", ovra.standin().ReportTask("demo"));
    support::RunResult r = ovra.Run(
        {"publishtestrecord", "-F", "report-task.txt", "-T", "sonarqube", "-K", "tok", "-N", "1", "-L", "app"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::string want;
    for (int p = 1; p <= c.wantPages; ++p) {
      want += ovra.standin().BaseURL() +
              "/sonar/api/issues/search?statuses=OPEN&projectKeys=demo&ps=250&p=" + std::to_string(p) + "\n";
    }
    want += "ovra: Successfully uploaded SQData_demo.json\nOK\n";
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ovra.standin().Requests("sonar-issues").size(), static_cast<size_t>(c.wantPages));

    const std::string text = ovra.dir().Read("SQData_demo.json");
    Value summary = base::json::Parse(text);
    ASSERT_TRUE(summary.is_object()) << text.substr(0, 200);
    ASSERT_EQ(summary["issues"].size(), c.wantKept);
    // The first 250 of each page, in the server's order.
    const size_t pageSize = c.pageSize != 0 ? static_cast<size_t>(c.pageSize) : 250;
    for (size_t i = 0; i < c.wantKept; ++i) {
      const size_t issue = (i / 250) * pageSize + i % 250 + 1;
      if (summary["issues"][i]["component"] != "demo:src/file" + std::to_string(issue) + ".go") {
        ADD_FAILURE() << "issue " << i + 1 << " is not issue " << issue << ": " << summary["issues"][i].dump();
        break;
      }
    }
    // The uploaded record carries the same summary.
    Value sent = ovra.standin().Requests("test");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["json"]["contents"], base::base64::Encode(text));
  }
}

}  // namespace
