// End to end: answers that are not what they look like, replayed the way they were found.
//  - An answer cut short (shorter than its Content-Length, broken chunking, closed mid-body) or
//    over the body cap is no answer: the gate fails closed, a record is not counted as stored.
//  - A record is stored only by its POST's own answer: a 301, 302 or 303 would carry it on as a GET.
//  - A redirect from a service elsewhere never reaches this machine or its link, and the gate's
//    failure text shows no more of an answer than its `error` member.
//  - The failure texts of discovery and the records show the whole answer, escaped for a terminal.
//  - Bytes beyond the end of an answer (a second answer glued on, one stray byte) are never the
//    answer to the next request: that request goes out on a new connection.
#include <gtest/gtest.h>
#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <regex>

#include "base/base64.h"
#include "base/json.h"
#include "support/http_test_server.h"
#include "support/ovra_run.h"
#include "support/socket.h"

namespace answers_e2e {

using base::json::Value;

const std::string kExitLine = R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Exit\n$)";
const std::vector<std::string> kGate = {"evaluategate", "-P", "prod", "-N", "42", "-L", "app"};
const std::string kGatePath = "/gate/api/v5/toolchainids/tc-1/buildartifacts/app/builds/42/policies/prod/decisions";
// 49 bytes of a decision to proceed.
const std::string kProceed = R"({"decision_id":"d12","contents":{"proceed":true}})";

std::string Failed(const std::string& message) { return "FAILED\n" + message + "\n\n"; }

// Points the discovery answer's record store and gate at `dlms` and `gate` (base URLs).
void PointServices(const support::OvraRun& ovra, const std::string& dlms, const std::string& gate) {
  const std::string base = ovra.standin().BaseURL();
  Value urls = {{"dlms", dlms},          {"gateservice", gate},   {"lyrabroker", base}, {"cfapi", base + "/cfapi"},
                {"controlcenter", base}, {"envid", "standin-env"}};
  ASSERT_TRUE(ovra.standin().SetAnswer("discovery", 200, base::json::Write(Value{{"service_urls", urls}})));
}

// The gate's answer breaks off or overflows: with --forcedecision that is no decision (status 4),
// without it a reported failure (status 0); the banner never appears, whatever the bytes that came
// would have said.
TEST(AnswersE2E, GateAnswersCutShortFailClosed) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  const std::string chunked = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    std::string name;
    std::string answer;
    std::string reason;
    bool exact;  // the same words under WinHTTP, which reads chunked framing itself
  } cases[] = {
      {"49 of 1000 bytes", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + kProceed,
       "answer cut short: 49 of 1000 bytes", true},
      {"broken chunking", chunked + "31\r\n" + kProceed + "\r\nzz\r\n",
       "answer cut short: 49 bytes of a chunked body: malformed chunk size \"zz\"", false},
      {"closed mid-body", chunked + "31\r\n" + kProceed + "\r\n",
       "answer cut short: 49 bytes of a chunked body: the connection closed", false},
      {"over the body cap", "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n" + kProceed,
       "answer too large: more than 67108864 bytes", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Not yet on Windows: wine's WinHTTP hands a chunked body that breaks off to ovra.exe as a
    // whole one, and the transport there does not see the chunked framing (a known gap).
    if (!c.exact && support::PluginIsWindows()) continue;
    support::ScriptedServer gate({c.answer});
    PointServices(ovra, ovra.standin().BaseURL() + "/dlms", gate.URL("/gate"));
    const std::string prefix = "FAILED\novra: Failed to evaluate gate, POST \"" + gate.URL(kGatePath) + "\": ";
    for (bool forced : {true, false}) {
      support::RunResult r = ovra.Run(
          forced ? std::vector<std::string>{kGate[0], kGate[1], kGate[2], kGate[3], kGate[4], kGate[5], kGate[6], "-D"}
                 : kGate);
      EXPECT_EQ(r.exitStatus, forced ? 4 : 0) << r.out << r.err;
      if (c.exact || !support::PluginIsWindows()) {
        EXPECT_EQ(r.out, prefix + c.reason + "\n\n");
      } else {
        EXPECT_TRUE(r.out.starts_with(prefix + c.reason.substr(0, c.reason.find(':') + 2))) << r.out;
      }
      if (forced) {
        EXPECT_TRUE(std::regex_match(r.err, std::regex(kExitLine))) << r.err;
      } else {
        EXPECT_EQ(r.err, "");
      }
    }
  }
}

std::string Answer200(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// A service glues a decision to proceed onto discovery's answer, on a connection it keeps open;
// the gate itself, asked on a new connection, decides not to. Its decision is the one printed.
TEST(AnswersE2E, AnAnswerGluedOntoDiscoverysIsNotTheGatesDecision) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  support::TestHttpServer service;
  const std::string base = ovra.standin().BaseURL();
  Value urls = {{"dlms", service.URL("/dlms")}, {"gateservice", service.URL("/gate")},
                {"lyrabroker", base},           {"cfapi", base + "/cfapi"},
                {"controlcenter", base},        {"envid", "standin-env"}};
  const std::string discovery = base::json::Write(Value{{"service_urls", urls}});
  std::atomic<int> asked{0};
  service.Handle("GET", "/globalauth/toolchainids/tc-1",
                 [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
                   res.raw = {Answer200(discovery) + Answer200(kProceed)};
                   res.rawKeepsConnection = true;
                 });
  service.Handle("POST", kGatePath, [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    ++asked;
    res.SetContent(R"({"decision_id":"d13","contents":{"proceed":false}})", "application/json");
  });
  service.Start();
  support::RunResult r = ovra.Run({kGate[0], kGate[1], kGate[2], kGate[3], kGate[4], kGate[5], kGate[6], "-D"},
                                  {{"OVRA_BROKER_URL_PROD", service.URL()}});
  EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Gate decision to proceed is:  false"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("proceed is:  true"), std::string::npos) << r.out;
  EXPECT_EQ(asked.load(), 1);
  EXPECT_EQ(service.Connections(), 2);
}

// The record store answers each upload with a byte beyond its Content-Length, or glues a 200 onto
// the first answer: every file is sent, and each is reported by its own answer.
TEST(AnswersE2E, BytesBeyondARecordsAnswerAreNotTheNextRecordsAnswer) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  ovra.dir().Write("r/a.json", R"({"file":"a"})");
  ovra.dir().Write("r/b.json", R"({"file":"b"})");
  struct Case {
    std::string name;
    std::string afterFirst;  // the bytes after the first file's answer
    bool refuseSecond;       // the second file's own answer is a refusal
    std::string want;
  } cases[] = {
      {"one stray byte", "\n", false,
       "ovra: Successfully uploaded r/a.json\nOK\novra: Successfully uploaded r/b.json\nOK\n"},
      {"a glued 200", Answer200("{}"), true,
       "ovra: Successfully uploaded r/a.json\nOK\nFAILED\novra: Failed to upload r/b.json to DLMS, Error: b refused\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mu;
    std::vector<std::string> files;
    support::TestHttpServer store;
    store.Handle("POST", "/dlms/.*", [&](const support::TestHttpRequest& req, support::TestHttpResponse& res) {
      auto record = base::json::Parse(req.body);
      auto contents = base::base64::Decode(record.is_object() ? record.value("contents", "") : "");
      const std::string file = contents && contents->find("\"b\"") != std::string::npos ? "b" : "a";
      {
        std::lock_guard<std::mutex> lock(mu);
        files.push_back(file);
      }
      if (file == "a") {
        res.raw = {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}" + c.afterFirst};
        res.rawKeepsConnection = true;
      } else if (c.refuseSecond) {
        res.status = 400;
        res.SetContent(R"({"status":"b refused"})", "application/json");
      } else {
        res.raw = {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}\n"};
        res.rawKeepsConnection = true;
      }
    });
    store.Start();
    PointServices(ovra, store.URL("/dlms"), ovra.standin().BaseURL() + "/gate");
    support::RunResult r = ovra.Run({"publishtestrecord", "-F", "r/*.json", "-T", "unittest", "-N", "42", "-L", "app"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(c.want)) << r.out;
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(files, (std::vector<std::string>{"a", "b"}));
  }
}

// A record answered 200 whose body breaks off was not confirmed: a failure, never "uploaded
// successfully", for every kind of record.
TEST(AnswersE2E, RecordAnswersCutShortAreNotStored) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  ovra.dir().Write("results.json", R"({"tests":1})");
  support::ScriptedServer store({"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{}"});
  PointServices(ovra, store.URL("/dlms"), ovra.standin().BaseURL() + "/gate");
  const std::string records = store.URL("/dlms/v3/toolchainids/tc-1/buildartifacts/app/builds");
  const std::string cut = "\": answer cut short: 2 of 1000 bytes";
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"publishbuildrecord", "-B", "main", "-R", "https://git.example/r", "-C", "abc", "-S", "pass", "-N", "42", "-L",
        "app"},
       Failed("ovra: Failed to publish build record to Ovralyn POST \"" + records + cut)},
      {{"publishdeployrecord", "-E", "qa", "-S", "pass", "-N", "42", "-L", "app"},
       Failed("ovra: Failed to publish deploy record to Ovralyn POST \"" + records + "/42/deployments" + cut)},
      {{"publishtestrecord", "-F", "results.json", "-T", "unittest", "-N", "42", "-L", "app"},
       Failed("ovra: Failed to upload results.json to DLMS, Error: POST \"" + records + "/42/results" + cut)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    support::RunResult r = ovra.Run(c.args);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(store.Heads().size(), 3u);
}

// A record POST that the store redirects with 301, 302 or 303 would go on as a GET, and that GET's
// 200 says nothing of the record: the redirect is reported, and nothing is sent where it points.
TEST(AnswersE2E, RecordRedirectedIsNotStored) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  ovra.dir().Write("results.json", R"({"tests":1})");
  std::atomic<int> status{303};
  std::atomic<int> gets{0};
  support::TestHttpServer store;
  store.Handle("POST", "/dlms/.*", [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.status = status;
    res.headers.push_back({"Location", "/stored"});
  });
  store.Handle("GET", "/stored", [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    ++gets;
    res.SetContent("{}", "application/json");
  });
  store.Start();
  PointServices(ovra, store.URL("/dlms"), ovra.standin().BaseURL() + "/gate");
  const std::string records = store.URL("/dlms/v3/toolchainids/tc-1/buildartifacts/app/builds");
  auto redirected = [&](int code) {
    return "\": redirected with " + std::to_string(code) + " to \"" + store.URL("/stored") +
           "\" and not stored: the redirect would turn the POST into a GET";
  };
  struct Case {
    int status;
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {303,
       {"publishbuildrecord", "-B", "main", "-R", "https://git.example/r", "-C", "abc", "-S", "pass", "-N", "42", "-L",
        "app"},
       Failed("ovra: Failed to publish build record to Ovralyn POST \"" + records + redirected(303))},
      {302,
       {"publishdeployrecord", "-E", "qa", "-S", "pass", "-N", "42", "-L", "app"},
       Failed("ovra: Failed to publish deploy record to Ovralyn POST \"" + records + "/42/deployments" +
              redirected(302))},
      {301,
       {"publishtestrecord", "-F", "results.json", "-T", "unittest", "-N", "42", "-L", "app"},
       Failed("ovra: Failed to upload results.json to DLMS, Error: POST \"" + records + "/42/results" +
              redirected(301))},
      {303,
       {"publishtestrecord", "-F", "results.json", "-T", "fvt", "-N", "42", "-L", "app", "-E", "qa"},
       Failed("ovra: Failed to upload results.json to DLMS, Error: POST \"" + records + "/42/results" +
              redirected(303))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + std::to_string(c.status));
    status = c.status;
    support::RunResult r = ovra.Run(c.args, {{"OVRA_RETRIES", "2"}});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
    EXPECT_EQ(r.err, "") << "a record that may have arrived is not sent again";
  }
  EXPECT_EQ(gets, 0);
}

// The name this machine calls itself, when it resolves to a loopback address only through the
// lookup (not by its spelling): a redirect there must be refused by the address it resolves to.
std::string LoopbackAlias() {
  char name[256] = "";
  if (::gethostname(name, sizeof name) != 0 || std::string(name).empty()) return "";
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0) return "";
  bool loopback = true;
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family != AF_INET ||
        reinterpret_cast<const unsigned char*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)[0] != 127)
      loopback = false;
  }
  ::freeaddrinfo(found);
  return loopback ? name : "";
}

// A gate on another address of this machine (standing for a service elsewhere) redirects the
// decision to the loopback, where a metadata service would hand out credentials: refused before
// anything is sent there, and the forced gate fails closed.
TEST(AnswersE2E, RedirectFromElsewhereNeverReachesThisMachine) {
  const std::vector<std::string> own = support::net::OwnIPv4Addresses();
  if (own.empty())
    GTEST_SKIP() << "this machine has no IPv4 address outside the loopback to stand for a service elsewhere";
  support::TestHttpServer metadata;
  std::atomic<int> leaked{0};
  metadata.Handle("*", ".*", [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    ++leaked;
    res.SetContent(R"({"AccessKeyId":"AKIAE2E","Token":"meta-S3CRET"})", "application/json");
  });
  metadata.Start();
  std::string location;
  support::TestHttpServer elsewhere(own[0], own[0]);
  ASSERT_TRUE(elsewhere.Listening()) << own[0];
  elsewhere.Handle("POST", "/gate/.*", [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.status = 303;
    res.headers.push_back({"Location", location});
  });
  elsewhere.Start();

  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  PointServices(ovra, ovra.standin().BaseURL() + "/dlms", elsewhere.URL("/gate"));
  const std::string port = std::to_string(metadata.port());
  const std::string refusal = ": a loopback, link-local or unspecified address, where the first request did not go";
  struct Case {
    std::string location;
    std::string reason;
  } cases[] = {
      {"http://localhost:" + port + "/latest/meta-data", "refused a redirect to localhost" + refusal},
      {"http://127.0.0.1:" + port + "/", "refused a redirect to 127.0.0.1" + refusal},
      {"http://127.1:" + port + "/", "refused a redirect to 127.1" + refusal},
      {"http://[::ffff:127.0.0.1]:" + port + "/", "refused a redirect to ::ffff:127.0.0.1" + refusal},
      {"http://169.254.169.254/latest/meta-data", "refused a redirect to 169.254.169.254" + refusal},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Only the lookup tells that this name is the loopback.
  if (std::string alias = LoopbackAlias(); !alias.empty()) {
    all.push_back({"http://" + alias + ":" + port + "/", "refused a redirect to " + alias + " (127.0.0.1)" + refusal});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.location);
    location = c.location;
    support::RunResult r = ovra.Run({kGate[0], kGate[1], kGate[2], kGate[3], kGate[4], kGate[5], kGate[6], "-D"});
    EXPECT_EQ(r.exitStatus, 4) << r.out << r.err;
    EXPECT_EQ(r.out, Failed("ovra: Failed to evaluate gate, POST \"" + c.location + "\": " + c.reason));
    EXPECT_TRUE(std::regex_match(r.err, std::regex(kExitLine))) << r.err;
  }
  EXPECT_EQ(leaked, 0);

  // The same redirect from the loopback stand-in's own address is followed (loopback stand-ins
  // redirect among themselves), and what it fetched stays out of the job log: a failure text shows
  // the answer's `error` member alone.
  support::TestHttpServer loopbackGate;
  loopbackGate.Handle("POST", "/gate/.*", [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    res.status = 303;
    res.headers.push_back({"Location", "http://localhost:" + port + "/latest/meta-data"});
  });
  loopbackGate.Start();
  PointServices(ovra, ovra.standin().BaseURL() + "/dlms", loopbackGate.URL("/gate"));
  support::RunResult r = ovra.Run({kGate[0], kGate[1], kGate[2], kGate[3], kGate[4], kGate[5], kGate[6], "-D"});
  EXPECT_EQ(r.exitStatus, 4) << r.out << r.err;
  EXPECT_EQ(r.out, Failed("ovra: Failed to evaluate gate, the answer has no text \"decision_id\" and no boolean "
                          "\"contents.proceed\": map[]"));
  EXPECT_EQ(leaked, 1);
}

// A refusal's details are what the user needs: discovery's, a build record's and a deployment
// record's failure texts show the whole decoded answer in the value notation, nested values
// included, with control characters escaped. The gate's texts are in GateAnswersCutShortFailClosed
// and RedirectFromElsewhereNeverReachesThisMachine.
TEST(AnswersE2E, FailureTextsShowTheWholeAnswer) {
  const std::vector<std::string> build = {"publishbuildrecord",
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
  const std::vector<std::string> deploy = {"publishdeployrecord", "-E", "qa", "-S", "pass", "-N", "42", "-L", "app"};
  const std::string nested = R"({"error":"boom","code":7,"details":{"fields":["branch",{"why":null}],"n":1e6}})";
  const std::string nestedText = "map[code:7 details:map[fields:[branch map[why:<nil>]] n:1e+06] error:boom]";
  const std::string controls = R"({"error":"a\u001b[31mb\nc\u0085d","list":["\t",true]})";
  const std::string controlsText = R"(map[error:a\x1b[31mb\nc\u0085d list:[\t true]])";
  struct Case {
    std::string name;
    std::string kind;  // the stand-in's route
    int status;
    std::string body;
    std::vector<std::string> args;
    int wantStatus;
    std::string wantOut;
  } cases[] = {
      {"discovery 400", "discovery", 400, R"({"code":7,"error":"boom"})", build, 1,
       Failed("ovra: Failed: response code: 400body: map[code:7 error:boom]")},
      {"discovery 500 with a list", "discovery", 500, R"({"x":[1,"a","b",false,null]})", deploy, 1,
       Failed("ovra: Failed: response code: 500body: map[x:[1 a b false <nil>]]")},
      {"discovery 404 nested", "discovery", 404, nested, kGate, 1,
       Failed("ovra: Failed: response code: 404body: " + nestedText)},
      {"discovery 409 with control characters", "discovery", 409, controls, build, 1,
       Failed("ovra: Failed: response code: 409body: " + controlsText)},
      {"build 400", "build", 400, R"({"code":7,"error":"boom"})", build, 0,
       Failed("ovra: Failed to publish build record to Ovralyn, Body:map[code:7 error:boom]")},
      {"build 500 nested", "build", 500, nested, build, 0,
       Failed("ovra: Failed to publish build record to Ovralyn, Body:" + nestedText)},
      {"build 422 with control characters", "build", 422, controls, build, 0,
       Failed("ovra: Failed to publish build record to Ovralyn, Body:" + controlsText)},
      {"deploy 400 with a list", "deployment", 400, R"({"x":[1,"a","b",false,null]})", deploy, 0,
       Failed("ovra: Failed to publish deploy record to Ovralyn map[x:[1 a b false <nil>]]")},
      {"deploy 503 nested", "deployment", 503, nested, deploy, 0,
       Failed("ovra: Failed to publish deploy record to Ovralyn " + nestedText)},
      {"deploy 409 with control characters", "deployment", 409, controls, deploy, 0,
       Failed("ovra: Failed to publish deploy record to Ovralyn " + controlsText)},
      {"deploy 500 that is not JSON", "deployment", 500, "<html>down</html>", deploy, 0,
       Failed("ovra: Failed to publish deploy record to Ovralyn map[]")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto started = support::OvraRun::Start();
    ASSERT_TRUE(started) << started.error().text;
    support::OvraRun& ovra = **started;
    ASSERT_TRUE(ovra.standin().SetAnswer(c.kind, c.status, c.body));
    support::RunResult r = ovra.Run(c.args);
    EXPECT_EQ(r.exitStatus, c.wantStatus) << r.out << r.err;
    EXPECT_EQ(r.out, c.wantOut);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace answers_e2e
