// End to end: what the real binaries do with input nobody should send them, and with attacks.
//
// One suite, HostileInputE2E, in two parts. Bad input first: broken host configuration files,
// hostile answers from the services, hostile report-task files and odd result files. Every case
// must end with its message and exit status, within its time, without a signal, and without
// touching a file it has no business changing.
//
// Then attacks: hostile names, links and servers against build/ovra and build/nimbra. Each test
// replays an attack the way it was first seen: credentials must stay with the server they belong
// to, values must keep the shape of the paths and queries they go into, files outside the working
// directory and the host's own files must stay untouched, and names must not forge output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "base/base64.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/url.h"
#include "sdk/terminal/color.h"
#include "support/files.h"
#include "support/http_test_server.h"
#include "support/nimbra_home.h"
#include "support/ovra_run.h"
#include "support/socket.h"
#include "support/test_ca.h"

namespace {

namespace fs = std::filesystem;
using support::EnvChanges;

std::string Failed(const std::string& message) { return "FAILED\n" + message + "\n\n"; }

// The bytes of a regular file; "" for anything else (a named pipe would block the reader).
std::string ReadAll(const std::string& path) { return fs::is_regular_file(path) ? support::ReadFile(path) : ""; }

// Runs a built binary in the run's configuration directory with a short time limit: a hang shows
// as timedOut instead of stalling the suite. `asNobody` drops root to uid/gid 65534 first (with
// setpriv), for permission cases that root would pass.
support::RunResult RunTool(const support::OvraRun& ovra, const std::string& tool, const std::vector<std::string>& args,
                           const EnvChanges& changes = {}, bool asNobody = false) {
  support::RunOptions run;
  if (asNobody) run.argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  if (tool == "ovra") {
    auto command = support::PluginCommand();
    run.argv.insert(run.argv.end(), command.begin(), command.end());
  } else {
    run.argv.push_back(support::BuildPath(tool));
  }
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.env = ovra.Env(changes);
  support::AddRunnerEnv(run.env);
  run.cwd = ovra.dir().path();
  // Under a runner (wine) every request costs tens of milliseconds more, which the thousands of
  // uploads of one case add up to minutes.
  run.timeout = std::chrono::seconds(support::PluginUnderRunner() ? 600 : 30);
  support::RunResult r = support::Run(run);
  r.out = sdk::terminal::Decolorize(r.out);
  return r;
}

void ExpectCleanEnd(const support::RunResult& r) {
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, 0) << r.err;
}

// --- broken host configuration files ------------------------------------------------------------

enum class Shape { kBytes, kDirectory, kUnreadable, kFifo };

struct BrokenFile {
  std::string name;
  std::string file;  // "config.json" (main) or ".cf/config.json"
  Shape shape;
  std::string bytes;   // the file's content (kBytes, kUnreadable)
  std::string reason;  // what follows "configuration error: "; PATH stands for the file's path
};

// The file is decoded before anything else happens; a file that does not decode ends every run
// with status 1 and its reason on standard error, and is never rewritten.
TEST(HostileInputE2E, BrokenConfigurationFilesEndTheRunAndStayAsTheyWere) {
  const std::string cut = std::string(R"({"IAMToken":"Bearer e2e-S3CRET)") + "\n" + R"(-token-7f3a"})";
  const std::string binary("\x89PNG\r\n\x1a\n\x00\x01\xff\xfe", 12);
  const BrokenFile cases[] = {
      {"cut short", "config.json", Shape::kBytes, R"({"IAMToken":"Bearer e2e-S3CRET-token-7f3a","Region":)",
       "PATH: invalid JSON: parse error at line 1, column 53: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      // The parser's quote of the bytes it read would hold part of the token.
      {"line break inside the token", "config.json", Shape::kBytes, cut,
       "PATH: invalid JSON: parse error at line 2, column 0: syntax error while parsing value - invalid string: "
       "control character U+000A (LF) must be escaped to \\u000A or \\n"},
      {"empty", "config.json", Shape::kBytes, "",
       "PATH: invalid JSON: parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      {"binary", "config.json", Shape::kBytes, binary,
       "PATH: invalid JSON: parse error at line 1, column 1: syntax error while parsing value - invalid literal"},
      {"an array", "config.json", Shape::kBytes, "[1,2]",
       "PATH: json: cannot unmarshal array into field ZPConfigData of type ZPConfigData"},
      {"a text", "config.json", Shape::kBytes, "\"IAMToken\"",
       "PATH: json: cannot unmarshal string into field ZPConfigData of type ZPConfigData"},
      {"token of the wrong type", "config.json", Shape::kBytes, R"({"IAMToken":["Bearer x"]})",
       "PATH: json: cannot unmarshal array into field ZPConfigData.IAMToken of type string"},
      {"nested member of the wrong type", "config.json", Shape::kBytes,
       R"({"IAMToken":"Bearer x","Account":{"GUID":5}})",
       "PATH: json: cannot unmarshal number into field Account.GUID of type string"},
      {"list entry of the wrong type", "config.json", Shape::kBytes,
       R"({"IAMToken":"Bearer x","PluginRepos":[{"Name":"a"},{"URL":false}]})",
       "PATH: json: cannot unmarshal bool into field PluginRepo.URL of type string"},
      {"number out of range", "config.json", Shape::kBytes, R"({"IAMToken":"Bearer x","HTTPTimeout":4294967296})",
       "PATH: json: cannot unmarshal number into field ZPConfigData.HTTPTimeout of type int32"},
      // The parser takes a NUL byte for the end of the input.
      {"NUL first", "config.json", Shape::kBytes, std::string("\0{\"IAMToken\":\"Bearer x\"}", 24),
       "PATH: invalid JSON: parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      // Kept as an unknown member, it would be walked when decoding and writing the file back.
      {"nested a million deep", "config.json", Shape::kBytes,
       R"({"IAMToken":"Bearer x","Extra":)" + std::string(1000000, '[') + std::string(1000000, ']') + "}",
       "PATH: invalid JSON: arrays and objects nested deeper than 1000 levels"},
      {"a directory", "config.json", Shape::kDirectory, "", "read PATH: is a directory"},
      // Nobody writes to it: read as empty instead of waiting for a writer.
      {"a named pipe", "config.json", Shape::kFifo, "",
       "PATH: invalid JSON: parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      {"unreadable", "config.json", Shape::kUnreadable, R"({"IAMToken":"Bearer x"})", "open PATH: permission denied"},
      // Logged out in the main file, so the run needs the Cloud Foundry session.
      {"Cloud Foundry file cut short", ".cf/config.json", Shape::kBytes, R"({"AccessToken":"bearer)",
       "PATH: invalid JSON: parse error at line 1, column 23: syntax error while parsing value - invalid string: "
       "missing closing quote"},
      {"Cloud Foundry member of the wrong type", ".cf/config.json", Shape::kBytes,
       R"({"ConfigVersion":3,"OrganizationFields":{"Name":7}})",
       "PATH: json: cannot unmarshal number into field OrganizationFields.Name of type string"},
  };
  for (const BrokenFile& c : cases) {
    SCOPED_TRACE(c.name);
    // Permission bits and named pipes are POSIX: the Windows build, run under wine, reads them
    // through wine's mapping (as root it reads any file, and wine refuses to run as another user
    // than its prefix's owner).
    if (support::PluginUnderRunner() && (c.shape == Shape::kUnreadable || c.shape == Shape::kFifo)) continue;
    auto started = support::OvraRun::Start();
    ASSERT_TRUE(started) << started.error().text;
    support::OvraRun& ovra = **started;
    const std::string dir = ovra.dir().path();
    const std::string path = dir + "/" + c.file;
    if (c.file != "config.json") ovra.WriteConfig("");
    fs::create_directories(fs::path(path).parent_path());
    bool asNobody = false;
    if (c.shape == Shape::kDirectory) {
      fs::remove(path);
      fs::create_directory(path);
    } else if (c.shape == Shape::kFifo) {
      fs::remove(path);
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      ovra.dir().Write(c.file, c.bytes);
    }
    if (c.shape == Shape::kUnreadable) {
      ::chmod(path.c_str(), 0);
      if (::geteuid() == 0) {
        // Root reads any file: run as nobody, who may enter the directories but not read the file.
        asNobody = true;
        ::chmod(dir.c_str(), 0777);
        ::chmod(fs::path(path).parent_path().c_str(), 0777);
      }
    }
    std::string want = c.reason;
    want.replace(want.find("PATH"), 4, path);
    const std::string mainBefore = ReadAll(dir + "/config.json");

    // Every path through the host files: a plug-in command, a setting written to both files, a
    // session cleared, a setting read.
    struct Run {
      std::string tool;
      std::vector<std::string> args;
      std::string prefix;
    } runs[] = {
        {"ovra", {"evaluategate", "-P", "p", "-N", "1", "-L", "a"}, ""},
        {"nimbra", {"config", "--locale", "fr_FR"}, "nimbra: "},
        {"nimbra", {"logout"}, "nimbra: "},
    };
    for (const Run& run : runs) {
      SCOPED_TRACE(run.tool + " " + run.args[0]);
      support::RunResult r = RunTool(ovra, run.tool, run.args, {}, asNobody);
      ExpectCleanEnd(r);
      EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
      EXPECT_EQ(r.err, run.prefix + "configuration error: " + want + "\n");
      EXPECT_EQ(r.err.find("S3CRET"), std::string::npos);
      if (run.tool == "ovra") {
        EXPECT_EQ(r.out, "");
      }
      if (c.shape == Shape::kDirectory) {
        EXPECT_TRUE(fs::is_directory(path));
      } else if (c.shape == Shape::kFifo) {
        EXPECT_TRUE(fs::is_fifo(path));
      } else {
        if (c.shape == Shape::kUnreadable) ::chmod(path.c_str(), 0600);
        EXPECT_EQ(ReadAll(path), c.bytes) << "the broken file was rewritten";
        if (c.shape == Shape::kUnreadable) ::chmod(path.c_str(), 0);
      }
      EXPECT_EQ(ReadAll(dir + "/config.json"), mainBefore) << "the main file changed";
    }
    EXPECT_EQ(ovra.standin().Requests().size(), 0u);
    ::chmod(path.c_str(), 0700);
  }
}

// --- hostile answers ---------------------------------------------------------------------------

std::string DiscoveryAnswer(const std::string& base) {
  return base::json::Write(base::json::Value{{"service_urls",
                                              {{"dlms", base + "/dlms"},
                                               {"gateservice", base + "/gate"},
                                               {"lyrabroker", base},
                                               {"cfapi", base},
                                               {"controlcenter", "https://console.example"},
                                               {"envid", "e"}}}});
}

std::string Answer200(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Discovery answered by servers that break the protocol: a transport failure names the request
// and the reason; a status with a body that is not an answer is a malformed answer.
TEST(HostileInputE2E, HostileDiscoveryAnswers) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  const std::string path = "/globalauth/toolchainids/tc-1";

  support::ScriptedServer statusOnly({"HTTP/1.1 200 OK\r\n"});
  support::ScriptedServer headOnly({"HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n"});
  support::ScriptedServer cutBody({"HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n{\"service_urls\":{\"dlms\":\"x"});
  support::ScriptedServer badChunk({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n"});
  support::ScriptedServer shortChunk({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffff\r\n{\"a\":1}"});
  support::ScriptedServer garbage({"SSH-2.0-OpenSSH_9.2\r\n\r\n"});
  support::ScriptedServer notJSON({Answer200("<html><body>maintenance</body></html>")});
  // Far beyond any real answer: reading stops at the cap.
  std::string hugeHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::vector<std::string> huge = {hugeHead};
  const std::string chunk(1 << 20, 'x');
  std::ostringstream size;
  size << std::hex << chunk.size();
  for (int i = 0; i < 80; ++i) huge.push_back(size.str() + "\r\n" + chunk + "\r\n");
  huge.push_back("0\r\n\r\n");
  support::ScriptedServer flood(huge);
  // Brackets up to the body cap: the reader stops at the nesting limit instead of building a tree
  // 64 million levels deep.
  std::vector<std::string> brackets = {hugeHead};
  const std::string open(1 << 20, '[');
  for (int i = 0; i < 64; ++i) brackets.push_back(size.str() + "\r\n" + open + "\r\n");
  brackets.push_back("0\r\n\r\n");
  support::ScriptedServer deep(brackets);

  struct Case {
    std::string name;
    std::string broker;
    std::string wantPrefix;
  } cases[] = {
      {"cut after the status line", statusOnly.URL(), "FAILED\novra: Failed: GET \"" + statusOnly.URL(path) + "\": "},
      // The status arrived, the body did not arrive whole: part of an answer is no answer.
      {"cut after the head", headOnly.URL(),
       "FAILED\novra: Failed: GET \"" + headOnly.URL(path) + "\": answer cut short: 0 of 400 bytes\n\n"},
      {"body cut short", cutBody.URL(),
       "FAILED\novra: Failed: GET \"" + cutBody.URL(path) + "\": answer cut short: 26 of 400 bytes\n\n"},
      {"chunk size not hex", badChunk.URL(),
       "FAILED\novra: Failed: GET \"" + badChunk.URL(path) + "\": answer cut short: "},
      {"chunk cut short", shortChunk.URL(),
       "FAILED\novra: Failed: GET \"" + shortChunk.URL(path) + "\": answer cut short: "},
      {"not HTTP", garbage.URL(), "FAILED\novra: Failed: GET \"" + garbage.URL(path) + "\": "},
      {"not JSON", notJSON.URL(), Failed("ovra: Failed: malformed discovery answer: no \"service_urls\" object")},
      // Reading stops at the cap, and nothing of it is parsed.
      {"80 MiB answer", flood.URL(),
       "FAILED\novra: Failed: GET \"" + flood.URL(path) + "\": answer too large: more than 67108864 bytes\n\n"},
      {"64 MiB of open brackets", deep.URL(),
       Failed("ovra: Failed: malformed discovery answer: no \"service_urls\" object")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wine's WinHTTP takes a head that breaks off before its blank line as a whole answer
    // without headers, where libcurl reports the transport error.
    if (support::PluginUnderRunner() && c.broker == statusOnly.URL()) continue;
    // Not yet on Windows: wine's WinHTTP hands a chunked body that breaks off to ovra.exe as a
    // whole one, and the transport there does not see the chunked framing (a known gap).
    if (support::PluginIsWindows() && (c.broker == badChunk.URL() || c.broker == shortChunk.URL())) continue;
    support::RunResult r = RunTool(ovra, "ovra", {"evaluategate"}, {{"OVRA_BROKER_URL_PROD", c.broker}});
    ExpectCleanEnd(r);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(r.out.starts_with(c.wantPrefix)) << r.out.substr(0, 400);
    EXPECT_TRUE(r.out.ends_with("\n\n")) << r.out.substr(0, 400);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << "one line of reason: " << r.out;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(ovra.standin().Requests("gate").size(), 0u);
}

// An answer whose head is over the transport's cap (1 MiB) ends the run with that error, however
// the head is made up: lines just over the cap, millions of lines, one line of 300 MiB.
TEST(HostileInputE2E, AnswerHeadOverTheCapEndsTheRun) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  const std::string path = "/globalauth/toolchainids/tc-1";
  using Write = std::function<bool(std::string_view)>;
  const std::string status = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  const std::string end = "Content-Length: 2\r\n\r\n{}";
  // `count` lines of `line`, written a thousand at a time.
  auto lines = [&](size_t count, std::string line) {
    return [&status, &end, count, line](const Write& write) {
      std::string block;
      for (int i = 0; i < 1000; ++i) block += line;
      if (!write(status)) return;
      for (size_t left = count; left > 0; left -= std::min<size_t>(left, 1000))
        if (!write(left >= 1000 ? block : line)) return;
      write(end);
    };
  };
  struct Case {
    std::string name;
    std::function<void(const Write&)> answer;
    // Wine's WinHTTP reads these whole before their size can be asked: millions of lines take it
    // longer than the 60 s limit, and of a long line it keeps 1459 bytes (docs/windows.md).
    bool underWine;
  } cases[] = {
      {"11,000 lines of 100 bytes", lines(11'000, "X-Filler: " + std::string(88, 'v') + "\r\n"), true},
      {"3 million header lines", lines(3'000'000, "X-L: v\r\n"), false},
      {"one header line of 300 MiB",
       [&](const Write& write) {
         const std::string chunk(1 << 20, 'a');
         if (!write(status) || !write("X-Big: ")) return;
         for (int i = 0; i < 300; ++i)
           if (!write(chunk)) return;
         write("\r\n" + end);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (support::PluginUnderRunner() && !c.underWine) continue;
    support::TestHttpServer broker;
    broker.Handle("GET", ".*",
                  [&c](const support::TestHttpRequest&, support::TestHttpResponse& res) { res.rawStream = c.answer; });
    broker.Start();
    support::RunResult r = RunTool(ovra, "ovra", {"evaluategate"}, {{"OVRA_BROKER_URL_PROD", broker.URL()}});
    ExpectCleanEnd(r);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, Failed("ovra: Failed: GET \"" + broker.URL(path) + "\": the answer's header is too long"));
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(ovra.standin().Requests("gate").size(), 0u);
}

// An answer that trickles in, well within the time limit, is read whole; a redirect to another host
// is followed without the credentials.
TEST(HostileInputE2E, TrickledAnswerAndRedirectToAnotherHost) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  const std::string answer = Answer200(DiscoveryAnswer(ovra.standin().BaseURL()));
  std::vector<std::string> pieces;
  for (size_t i = 0; i < answer.size(); i += 16) pieces.push_back(answer.substr(i, 16));
  support::ScriptedServer trickle(pieces, std::chrono::milliseconds(20));
  const std::vector<std::string> gate = {"evaluategate", "-P", "p", "-N", "1", "-L", "a"};

  support::RunResult r = RunTool(ovra, "ovra", gate, {{"OVRA_BROKER_URL_PROD", trickle.URL()}});
  ExpectCleanEnd(r);
  EXPECT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_NE(r.out.find("Gate decision to proceed is:"), std::string::npos) << r.out;
  ASSERT_EQ(ovra.standin().Requests("gate").size(), 1u);

  support::ScriptedServer elsewhere({answer});
  support::ScriptedServer redirect(
      {"HTTP/1.1 302 Found\r\nLocation: http://localhost:" + std::to_string(elsewhere.port()) +
       "/globalauth/toolchainids/tc-1\r\nContent-Length: 0\r\n\r\n"});
  r = RunTool(ovra, "ovra", gate, {{"OVRA_BROKER_URL_PROD", redirect.URL()}});
  ExpectCleanEnd(r);
  EXPECT_EQ(r.exitStatus, 0) << r.out;
  ASSERT_EQ(redirect.Heads().size(), 1u);
  ASSERT_EQ(elsewhere.Heads().size(), 1u);
  EXPECT_NE(base::AsciiLower(redirect.Heads()[0]).find("\r\nauthorization: bearer"), std::string::npos)
      << redirect.Heads()[0];
  EXPECT_EQ(base::AsciiLower(elsewhere.Heads()[0]).find("authorization"), std::string::npos) << elsewhere.Heads()[0];
  EXPECT_EQ(ovra.standin().Requests("gate").size(), 2u);
}

// The record services answering badly, while a record or a large result file is being sent.
TEST(HostileInputE2E, HostileRecordAnswers) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  ovra.dir().Write("results/big.json", "[\"" + std::string(24 << 20, 'r') + "\"]");

  // Answers before reading the upload and closes: the rest of the upload hits a reset connection.
  support::ScriptedServer early({"HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
                                {}, false);
  support::ScriptedServer badChunk({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"});
  support::ScriptedServer statusOnly({"HTTP/1.1 500 Internal Server Error\r\n"});

  struct Case {
    std::string name;
    std::string dlms;
    std::vector<std::string> args;
    std::string wantPrefix;
  } cases[] = {
      {"upload cut off by the server",
       early.URL(),
       {"publishtestrecord", "-F", "results/big.json", "-T", "unittest", "-L", "a", "-N", "1"},
       "FAILED\novra: Failed to upload results/big.json to DLMS, Error: "},
      // The status says stored, but an answer that breaks off is no answer: not counted as stored.
      {"broken chunked answer to a record",
       badChunk.URL(),
       {"publishbuildrecord", "-B", "m", "-R", "r", "-C", "c", "-S", "pass", "-N", "1", "-L", "a"},
       "FAILED\novra: Failed to publish build record to Ovralyn POST \"" + badChunk.URL("/dlms/v3/") +
           "toolchainids/tc-1/buildartifacts/a/builds\": answer cut short: "},
      {"status line only",
       statusOnly.URL(),
       {"publishdeployrecord", "-E", "qa", "-S", "pass", "-J", "https://ci/j", "-N", "1", "-L", "a"},
       "FAILED\novra: Failed to publish deploy record to Ovralyn POST \"" + statusOnly.URL("/dlms/v3/")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As for discovery: wine's WinHTTP takes the status line alone for a whole answer.
    if (support::PluginUnderRunner() && c.dlms == statusOnly.URL()) continue;
    base::json::Value answer = base::json::Parse(DiscoveryAnswer(c.dlms));
    ASSERT_TRUE(ovra.standin().SetAnswer("discovery", 200, base::json::Write(answer)));
    support::RunResult r = RunTool(ovra, "ovra", c.args);
    ExpectCleanEnd(r);
    EXPECT_EQ(r.exitStatus, 0) << r.out;
    EXPECT_TRUE(r.out.starts_with(c.wantPrefix)) << r.out.substr(0, 400);
    EXPECT_TRUE(r.out.ends_with(c.wantPrefix.starts_with("FAILED") ? "\n\n" : "OK\n")) << r.out.substr(0, 400);
    EXPECT_EQ(r.err, "");
  }
}

// --- hostile report-task files -----------------------------------------------------------------

TEST(HostileInputE2E, HostileReportTaskFiles) {
  auto started = support::OvraRun::Start({"--sonar-token", "squ_e2e"});
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  const std::string good = ovra.standin().ReportTask("demo");
  const std::string prefix = "FAILED\novra: publishtestrecord failed, error: Failed to read the Sonarqube result file ";
  const std::string unsafe = "\": a project key must not be \".\" or \"..\" or hold a path separator";
  struct Case {
    std::string name;
    std::string content;
    std::string want;  // "" for a successful upload
  } cases[] = {
      // A line longer than any property ends the reading: what follows it is never seen.
      {"very long line first", std::string(1 << 20, 'k') + "\n" + good, prefix + "report-task.txt invalid format"},
      {"very long line last", good + "x=" + std::string(1 << 20, 'v') + "\n", ""},
      {"key climbing out", "projectKey=../../outside\n" + good.substr(good.find('\n') + 1),
       prefix + "report-task.txt invalid projectKey \"../../outside" + unsafe},
      {"key with a backslash", "projectKey=a\\b\n" + good.substr(good.find('\n') + 1),
       prefix + "report-task.txt invalid projectKey \"a\\\\b" + unsafe},
      {"key with a NUL byte", std::string("projectKey=de\0mo\n", 17) + good.substr(good.find('\n') + 1),
       prefix + "report-task.txt invalid projectKey \"de\\x00mo" + unsafe},
      {"key of dots", "projectKey=..\n" + good.substr(good.find('\n') + 1),
       prefix + "report-task.txt invalid projectKey \"..\"" + unsafe.substr(1)},
      {"binary",
       std::string("\x7f"
                   "ELF\x02\x01\x00\x00=\xff\xfe",
                   11),
       prefix + "report-task.txt invalid format"},
  };
  ASSERT_TRUE(good.starts_with("projectKey=demo\n")) << good;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ovra.dir().Write("report-task.txt", c.content);
    const size_t before = ovra.standin().Requests("sonar-task").size() + ovra.standin().Requests("test").size();
    support::RunResult r = RunTool(ovra, "ovra",
                                   {"publishtestrecord", "-F", "report-task.txt", "-T", "sonarqube", "-L", "a", "-N",
                                    "1", "--sqtoken", "squ_e2e"});
    ExpectCleanEnd(r);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    if (c.want.empty()) {
      EXPECT_TRUE(r.out.ends_with("ovra: Successfully uploaded SQData_demo.json\nOK\n")) << r.out;
    } else {
      EXPECT_EQ(r.out, c.want + "\n\n");
      EXPECT_EQ(ovra.standin().Requests("sonar-task").size() + ovra.standin().Requests("test").size(), before)
          << "no request once the file is refused";
    }
  }
  // Only the summary of the good runs was written, and nothing outside the directory.
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(ovra.dir().path())) {
    if (e.path().filename().string().starts_with("SQData")) written.push_back(e.path().filename().string());
  }
  EXPECT_EQ(written, std::vector<std::string>{"SQData_demo.json"});
  EXPECT_FALSE(fs::exists(fs::path(ovra.dir().path()).parent_path().parent_path() / "SQData_outside.json"));
}

// --- odd result files --------------------------------------------------------------------------

TEST(HostileInputE2E, OddResultFiles) {
  auto started = support::OvraRun::Start();
  ASSERT_TRUE(started) << started.error().text;
  support::OvraRun& ovra = **started;
  const support::TempDir& d = ovra.dir();
  d.Write("odd/empty.json", "");
  d.Write("odd/empty.xml", "");
  d.Write("odd/empty.info", "");
  d.Write("odd/binary.xml", std::string("\x00\x01<a>\xff\xfe</a>", 11));
  d.Write("odd/binary.json", std::string("{\"a\":\"\x00\"}", 9));
  d.Write("odd/zz.xml", "<ok/>");
  fs::create_directory(d.str() + "/odd/sub.json");
  ASSERT_EQ(::mkfifo((d.str() + "/odd/pipe.json").c_str(), 0600), 0);       // nobody writes to it
  fs::create_symlink("loop.json", d.str() + "/odd/loop.json");              // points at itself
  fs::create_symlink("../odd", d.str() + "/odd/up");                        // a cycle through the tree
  fs::create_symlink(d.str() + "/odd/missing", d.str() + "/odd/gone.xml");  // dangling

  support::RunResult r =
      RunTool(ovra, "ovra", {"publishtestrecord", "-F", "odd/*", "-T", "unittest", "-L", "a", "-N", "1"});
  ExpectCleanEnd(r);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      r.out,
      std::string("FAILED\novra: The specified file: odd/binary.json is not a valid JSON file. File ignored.\n\n"
                  "FAILED\novra: The specified file: odd/binary.xml is not a valid XML file. File ignored.\n\n"
                  "ovra: Successfully uploaded odd/empty.info\nOK\n"
                  "FAILED\novra: The specified file: odd/empty.json is not a valid JSON file. File ignored.\n\n"
                  "ovra: Successfully uploaded odd/empty.xml\nOK\n")  // no markup at all passes the check
          // Wine lists no broken symbolic links to a Windows program: the dangling link and the
          // link to itself are not among the matches of ovra.exe there.
          +
          std::string(
              support::PluginUnderRunner()
                  ? ""
                  : "FAILED\nFailed to read the file odd/gone.xml Error: open odd/gone.xml: No such file or directory\n\n"
                    "FAILED\nFailed to read the file odd/loop.json Error: open odd/loop.json: Too many levels of symbolic links\n\n") +
          "FAILED\novra: The specified file: odd/pipe.json is not a valid JSON file. File ignored.\n\n"
          // A matched directory stands for the regular files directly in it (sub.json/ is empty);
          // through the link one level down, without following the cycle further.
          "FAILED\novra: The specified file: odd/up/binary.json is not a valid JSON file. File ignored.\n\n"
          "FAILED\novra: The specified file: odd/up/binary.xml is not a valid XML file. File ignored.\n\n"
          "ovra: Successfully uploaded odd/up/empty.info\nOK\n"
          "FAILED\novra: The specified file: odd/up/empty.json is not a valid JSON file. File ignored.\n\n"
          "ovra: Successfully uploaded odd/up/empty.xml\nOK\n"
          "ovra: Successfully uploaded odd/up/zz.xml\nOK\n"
          "ovra: Successfully uploaded odd/zz.xml\nOK\n");
  EXPECT_EQ(ovra.standin().Requests("test").size(), 6u);

  // A pattern through the cycle matches what lies below it, once per level of the pattern.
  r = RunTool(ovra, "ovra", {"publishtestrecord", "-F", "odd/up/up/zz.*", "-T", "unittest", "-L", "a", "-N", "1"});
  ExpectCleanEnd(r);
  EXPECT_EQ(r.out, "ovra: Successfully uploaded odd/up/up/zz.xml\nOK\n");

  // Thousands of files behind one wildcard: each sent once, in name order.
  const int many = 2500;
  for (int i = 0; i < many; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "many/r%05d.json", i);
    d.Write(name, "{\"n\":" + std::to_string(i) + "}");
  }
  r = RunTool(ovra, "ovra", {"publishtestrecord", "-F", "many/*.json", "-T", "fvt", "-L", "a", "-N", "1", "-E", "qa"});
  ExpectCleanEnd(r);
  EXPECT_EQ(r.exitStatus, 0);
  std::string want;
  for (int i = 0; i < many; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "ovra: Successfully uploaded many/r%05d.json\nOK\n", i);
    want += line;
  }
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(ovra.standin().Requests("test").size(), 7u + many);

  // Far larger than a usual result file: checked and sent whole.
  d.Write("big/results.json", "[\"" + std::string(24 << 20, 'r') + "\"]");
  r = RunTool(ovra, "ovra", {"publishtestrecord", "-F", "big/*", "-T", "unittest", "-L", "a", "-N", "1"});
  ExpectCleanEnd(r);
  EXPECT_EQ(r.out, "ovra: Successfully uploaded big/results.json\nOK\n");
}

// --- hostile input ---------------------------------------------------------------------------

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

// Result names that are links swapped between a harmless file and config.json while runs go on:
// the file a run opened is what gets checked, so config.json never reaches the record store.
// Checked on the name before the open, it once went out in 55 of 83 runs. Runs and links are
// counted, not timed; whichever file each name opened, its report is one of the two ordinary ones.
TEST(HostileInputE2E, LinksSwappedDuringRunsNeverSendTheHostsFile) {
  // Under wine the links are POSIX links that wine resolves by name on every open, and its reports
  // name the host's file in two spellings; the opened file's identity is covered on Windows by
  // HostFilesWindows.TheOpenedFileIsCheckedByItsIdentity.
  if (support::PluginIsWindows()) GTEST_SKIP() << "POSIX links swapped under wine";
  auto ovra = Start();
  ASSERT_TRUE(ovra);
  const fs::path dir = ovra->dir().path();
  const std::string harmless = R"({"failures":0})";
  ovra->dir().Write("harmless.json", harmless);
  fs::create_directories(dir / "results");
  constexpr int kLinks = 50;
  std::vector<std::string> links;
  for (int i = 0; i < kLinks; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "results/x%02d.json", i);
    links.push_back((dir / name).string());
    ASSERT_EQ(::symlink("../harmless.json", links.back().c_str()), 0);
  }
  const std::string real = fs::canonical(dir / "config.json").string();

  std::atomic<bool> done{false};
  std::thread swapper([&] {
    for (bool toConfig = true; !done; toConfig = !toConfig) {
      for (const std::string& link : links) {
        const std::string next = link + ".next";
        ::unlink(next.c_str());
        if (::symlink(toConfig ? "../config.json" : "../harmless.json", next.c_str()) == 0)
          (void)::rename(next.c_str(), link.c_str());
      }
    }
  });
  static const std::regex report(
      R"((ovra: Successfully uploaded results/x[0-9]{2}\.json\nOK\n|FAILED\novra: The specified file: results/x[0-9]{2}\.json is the host's own file )" +
      std::regex_replace(real, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
      R"(, which holds its login\. File ignored\.\n\n))");
  constexpr int kRuns = 40;
  for (int i = 0; i < kRuns; ++i) {
    support::RunResult r =
        ovra->Run({"publishtestrecord", "-F", "results/x*.json", "-T", "fvt", "-N", "1", "-L", "app"});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    const auto reports =
        std::distance(std::sregex_iterator(r.out.begin(), r.out.end(), report), std::sregex_iterator());
    EXPECT_EQ(reports, kLinks) << "run " << i << ": " << r.out << r.err;
    EXPECT_EQ(std::regex_replace(r.out, report, ""), "") << "run " << i;
  }
  done = true;
  swapper.join();
  Value sent = ovra->standin().Requests("test");
  for (const auto& req : sent) {
    auto contents = base::base64::Decode(req["json"]["contents"].get<std::string>());
    ASSERT_TRUE(contents);
    EXPECT_EQ(*contents, harmless);
  }
}

// A result file of a format that is not taken is refused without being read: a named pipe whose
// writer never writes would hold such a reading for ever, and a 600 MB blob.bin was read whole
// before it was refused. What fails before the first byte (a device) keeps its read failure.
TEST(HostileInputE2E, FilesOfOtherFormatsAreRefusedUnread) {
  auto ovra = Start();
  ASSERT_TRUE(ovra);
  const fs::path dir = ovra->dir().path();
  ovra->dir().Write("results/a.xml", kXml);
  // Under wine a named pipe is no file a Windows program can open.
  const bool withPipe = !support::PluginUnderRunner();
  int writer = -1;
  if (withPipe) {
    const std::string pipe = (dir / "results/blob.bin").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A writer that stays and never writes: reading the pipe would wait for it.
    writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
  }
  ovra->dir().Write("results/big.bin", "");
  fs::resize_file(dir / "results/big.bin", 600u << 20);  // sparse: nothing to write
  ASSERT_EQ(::symlink("/dev/zero", (dir / "results/zero.bin").c_str()), 0);

  support::RunResult r = ovra->Run({"publishtestrecord", "-F", "results/*", "-T", "fvt", "-N", "1", "-L", "app"});
  if (writer >= 0) ::close(writer);
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(
      r.out,
      "ovra: Successfully uploaded results/a.xml\nOK\n"
      "FAILED\nThe format(mime) of the file results/big.bin is not supported\n\n" +
          std::string(withPipe ? "FAILED\nThe format(mime) of the file results/blob.bin is not supported\n\n" : "") +
          "FAILED\nFailed to read the file results/zero.bin Error: read results/zero.bin: is a device, not a file\n\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ovra->standin().Requests("test").size(), 1u);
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

// The analysis identifier comes from the server's task answer (the stand-in makes it from the task
// id): it stays one query value of both result queries. Unescaped, "a&x=1" added a parameter and
// a "%" made the URL invalid, so the collection failed.
TEST(HostileInputE2E, AnalysisIdCannotAddQueryParameters) {
  auto ovra = Start();
  ASSERT_TRUE(ovra);
  struct Case {
    std::string key, escapedId;
  } cases[] = {
      {"a&x=1", "analysis-task-a%26x%3D1"},
      {"50%", "analysis-task-50%25"},
      {"b #c+d", "analysis-task-b%20%23c%2Bd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ovra->dir().Write("report-task.txt", ovra->standin().ReportTask(c.key));
    const size_t before = ovra->standin().Requests("sonar-gate").size();
    support::RunResult r = ovra->Run(
        {"publishtestrecord", "-F", "report-task.txt", "-T", "sonarqube", "-N", "1", "-L", "app", "--sqtoken", "t"});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with("ovra: Successfully uploaded SQData_" + c.key + ".json\nOK\n")) << r.out;
    Value gate = ovra->standin().Requests("sonar-gate");
    ASSERT_EQ(gate.size(), before + 1);
    EXPECT_EQ(gate[before]["query"], "analysisId=" + c.escapedId);
    Value measures = ovra->standin().Requests("sonar-measures");
    ASSERT_EQ(measures.size(), before + 1);
    const std::string query = measures[before]["query"];
    EXPECT_TRUE(query.ends_with("&analysisId=" + c.escapedId)) << query;
    auto parsed = base::url::ParseQuery(query);
    ASSERT_TRUE(parsed) << query;
    EXPECT_EQ(parsed->size(), 3u) << query;
    EXPECT_EQ(parsed->at("analysisId"), std::vector<std::string>{"analysis-task-" + c.key});
  }
}

// TOOLCHAIN_ID=".." or "." once went out as a dot segment of the discovery path
// (/globalauth/toolchainids/..): it is encoded like every other segment, at discovery and in the
// record paths.
TEST(HostileInputE2E, DotSegmentToolchainStaysOneSegment) {
  auto ovra = Start();
  ASSERT_TRUE(ovra);
  struct Case {
    std::string toolchain, discovery, build;
  } cases[] = {
      {"..", "/globalauth/toolchainids/%2E%2E", "/dlms/v3/toolchainids/%252E%252E/buildartifacts/app/builds"},
      {".", "/globalauth/toolchainids/%2E", "/dlms/v3/toolchainids/%252E/buildartifacts/app/builds"},
      {"...", "/globalauth/toolchainids/...", "/dlms/v3/toolchainids/.../buildartifacts/app/builds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toolchain);
    const size_t before = ovra->standin().Requests("discovery").size();
    support::RunResult r = ovra->Run({"publishbuildrecord", "-B", "main", "-R", "https://git.example/r", "-C", "abc",
                                      "-S", "pass", "-N", "1", "-L", "app"},
                                     {{"TOOLCHAIN_ID", c.toolchain}});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    Value discovery = ovra->standin().Requests("discovery");
    ASSERT_EQ(discovery.size(), before + 1) << base::json::Write(ovra->standin().Requests());
    EXPECT_EQ(discovery[before]["target"], c.discovery);
    EXPECT_EQ(discovery[before]["path"], "/globalauth/toolchainids/" + c.toolchain);
    Value builds = ovra->standin().Requests("build");
    ASSERT_EQ(builds.size(), before + 1);
    EXPECT_EQ(builds[before]["target"], c.build);
  }
}

// A report-task file whose ceTaskUrl names another server: the collection fails before the token
// is sent anywhere.
TEST(HostileInputE2E, TaskURLOnAnotherServerGetsNoToken) {
  auto ovra = Start();
  ASSERT_TRUE(ovra);
  std::atomic<int> hits{0};
  support::TestHttpServer other;
  other.Handle("GET", ".*", [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    ++hits;
    res.SetContent(R"({"task":{"status":"SUCCESS","analysisId":"A"}})", "application/json");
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
// A 500 whose error holds terminal controls and a forged trace line: the trace shows them escaped,
// as standard output does, and its own lines stay the only ones.
TEST(HostileInputE2E, TracedAnswersCannotForgeTraceLines) {
  auto ovra = Start();
  ASSERT_TRUE(ovra);
  ASSERT_TRUE(ovra->standin().SetAnswer(
      "build", 500, R"({"error":"\u001b]0;pwned\u0007\u001b[2J\r\nStatusCode:  200\n\u009b31m\u007f"})"));
  support::RunResult r =
      ovra->Run({"publishbuildrecord", "-B", "m", "-R", "r", "-C", "c", "-S", "pass", "-N", "1", "-L", "a"},
                {{"NIMBRA_TRACE", "true"}});
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.err.find("Body:  map[error:\\x1b]0;pwned\\a\\x1b[2J\\r\\nStatusCode:  200\\n\\u009b31m\\x7f]\n"),
            std::string::npos)
      << r.err;
  for (const std::string raw : {"\x1b", "\x07", "\r", "\xc2\x9b", "\x7f"})
    EXPECT_EQ(r.err.find(raw), std::string::npos) << ::testing::PrintToString(raw) << " raw in the trace";
  std::istringstream lines(r.err);
  int statusLines = 0;
  for (std::string line; std::getline(lines, line);) statusLines += line.starts_with("StatusCode:") ? 1 : 0;
  EXPECT_EQ(statusLines, 2) << r.err;  // the discovery's answer and the record's
}

// The trace file: a new one is the user's alone whatever the umask; one of the host's files (or
// a link to it) is refused by what was opened, left as it was, and the next run still works; a
// link that leads nowhere is not followed to create its target.
TEST(HostileInputE2E, TraceFileIsPrivateAndNeverTheHostsFile) {
  auto ovra = Start();
  ASSERT_TRUE(ovra);
  const fs::path dir = ovra->dir().path();
  const std::vector<std::string> record = {
      "publishbuildrecord", "-B", "m", "-R", "r", "-C", "c", "-S", "pass", "-N", "1", "-L", "a"};
  const std::string refused = "An error occurred when creating log file '";

  if (!support::PluginIsWindows()) {
    const mode_t saved = ::umask(0);  // the run inherits it: the widest a new file could get
    support::RunResult r = ovra->Run(record, {{"NIMBRA_TRACE", (dir / "trace.log").string()}});
    ::umask(saved);
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "trace.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(ReadAll((dir / "trace.log").string()).find("publishbuildrecord called"), std::string::npos);
  }

  const std::string config = ReadAll((dir / "config.json").string());
  ASSERT_FALSE(config.empty());
  ASSERT_EQ(::symlink("config.json", (dir / "trace-link.log").c_str()), 0);
  const std::string real = fs::canonical(dir / "config.json").string();
  for (const fs::path& trace : {dir / "config.json", dir / "trace-link.log"}) {
    SCOPED_TRACE(trace.string());
    support::RunResult r = ovra->Run(record, {{"NIMBRA_TRACE", trace.string()}});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ovra: Build record uploaded successfully\nOK\n");
    EXPECT_NE(r.err.find(refused + trace.string() + "':\n" + trace.string() + " is the host's own file "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(", which holds its login; no trace is written to it"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll((dir / "config.json").string()), config);
    // The trace went to standard error instead; the login it keeps is untouched for the next run.
    EXPECT_NE(r.err.find("publishbuildrecord called"), std::string::npos) << r.err;
    support::RunResult next = ovra->Run(record);
    EXPECT_EQ(next.exitStatus, 0) << next.out << next.err;
    EXPECT_EQ(next.out, "ovra: Build record uploaded successfully\nOK\n");
  }

  ASSERT_EQ(::symlink("nowhere/../target.log", (dir / "dangling.log").c_str()), 0);
  ASSERT_EQ(::symlink("target.log", (dir / "dangling2.log").c_str()), 0);
  for (const char* name : {"dangling.log", "dangling2.log"}) {
    support::RunResult r = ovra->Run(record, {{"NIMBRA_TRACE", (dir / name).string()}});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_NE(r.err.find(refused + (dir / name).string() + "':\n"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "target.log")) << name;
  }
}

// A proxy URL that cannot be used, as a secret read with its line break or a typo leaves it: the
// error names it without its user information, on standard output and in the trace alike.
TEST(HostileInputE2E, ProxyPasswordsAreNeverShown) {
  auto ovra = Start();
  ASSERT_TRUE(ovra);
  const std::vector<std::string> record = {
      "publishbuildrecord", "-B", "m", "-R", "r", "-C", "c", "-S", "pass", "-N", "1", "-L", "a"};
  struct Case {
    std::string proxy, shown;
  } cases[] = {
      {"http://user:s3cr3t@proxy.example:8080 ", "http://proxy.example:8080 "},
      {"http://user:s3cr3t@proxy.example:8080\n", "http://proxy.example:8080\\n"},
      {"http://user:s3cr3t@proxy.example:80x", "http://proxy.example:80x"},
      {"http://user:s3%zzcr3t@proxy.example:8080", "http://proxy.example:8080"},
      {"http://user:s3cr3t@[::1", "http://[::1"},
      {"http://user:s3cr3t@:8080", "http://:8080"},
      {"http://user:s3cr3t@proxy.example:73616", "http://proxy.example:73616"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy);
    // A service off the loopback, which is never proxied; its name is never looked up.
    support::RunResult r = ovra->Run(
        record,
        {{"HTTP_PROXY", c.proxy}, {"OVRA_BROKER_URL_PROD", "http://service.invalid"}, {"NIMBRA_TRACE", "true"}});
    EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
    const std::string error = "invalid proxy \"" + c.shown + "\"";
    EXPECT_NE(r.out.find(error), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Error: GET \"http://service.invalid/globalauth/toolchainids/tc-1\": " + error),
              std::string::npos)
        << r.err;
    for (const std::string& where : {r.out, r.err}) EXPECT_EQ(where.find("s3"), std::string::npos) << where;
  }
}

// A port written past 65535 (65536 + P) is refused, not wrapped to P where the stand-in listens.
TEST(HostileInputE2E, PortsPastTheRangeAreNotWrapped) {
  auto ovra = Start();
  ASSERT_TRUE(ovra);
  auto base = base::url::Parse(ovra->standin().BaseURL());
  ASSERT_TRUE(base);
  const std::string over = std::to_string(65536 + std::stoi(base->Port()));
  support::RunResult r =
      ovra->Run({"publishbuildrecord", "-B", "m", "-R", "r", "-C", "c", "-S", "pass", "-N", "1", "-L", "a"},
                {{"OVRA_BROKER_URL_PROD", "http://127.0.0.1:" + over}});
  EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
  EXPECT_NE(
      r.out.find("GET \"http://127.0.0.1:" + over + "/globalauth/toolchainids/tc-1\": invalid port \"" + over + "\""),
      std::string::npos)
      << r.out;
  EXPECT_TRUE(ovra->standin().Requests("discovery").empty());
}

// NO_PROXY in the forms pipelines write: a block of addresses, host:port, "*" reach the service
// directly; an entry for another port leaves it to the proxy. The service stands on another
// address of this machine, since the loopback is never proxied.
TEST(HostileInputE2E, NoProxyFormsDecideTheRoute) {
  const std::vector<std::string> own = support::net::OwnIPv4Addresses();
  if (own.empty())
    GTEST_SKIP() << "this machine has no IPv4 address outside the loopback to stand for a service elsewhere";
  std::atomic<int> direct{0}, proxied{0};
  support::TestHttpServer service(own[0], own[0]);
  ASSERT_TRUE(service.Listening()) << own[0];
  service.Handle("*", ".*", [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    ++direct;
    res.status = 403;
  });
  service.Start();
  support::TestHttpServer proxy;
  proxy.Handle("*", ".*", [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    ++proxied;
    res.status = 403;
  });
  proxy.Start();
  auto ovra = Start();
  ASSERT_TRUE(ovra);
  const std::string port = std::to_string(service.port());
  const std::string block = own[0].substr(0, own[0].find('.')) + ".0.0.0/8";
  struct Case {
    std::string noProxy;
    bool direct;
  } cases[] = {
      {block, true}, {own[0] + ":" + port, true}, {"*", true}, {"localhost, " + own[0] + ":1", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.noProxy);
    direct = 0;
    proxied = 0;
    support::RunResult r =
        ovra->Run({"publishbuildrecord", "-B", "m", "-R", "r", "-C", "c", "-S", "pass", "-N", "1", "-L", "a"},
                  {{"HTTP_PROXY", proxy.URL()}, {"NO_PROXY", c.noProxy}, {"OVRA_BROKER_URL_PROD", service.URL()}});
    EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;  // the 403 of either
    EXPECT_NE(r.out.find("You do not have access to the toolchain"), std::string::npos) << r.out;
    EXPECT_EQ(direct.load(), c.direct ? 1 : 0);
    EXPECT_EQ(proxied.load(), c.direct ? 0 : 1);
  }
}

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
  std::atomic<int> reposted{0};
  support::TestHttpServer elsewhere("localhost");
  elsewhere.Handle("POST", ".*", [&](const support::TestHttpRequest&, support::TestHttpResponse& res) {
    ++reposted;
    res.SetContent(R"({"access_token":"x","refresh_token":"y","token_type":"Bearer","expires_in":3600})",
                   "application/json");
  });
  elsewhere.Start();
  for (int status : {307, 308}) {
    SCOPED_TRACE(status);
    support::TestHttpServer iam;
    iam.Handle("POST", ".*", [&](const support::TestHttpRequest& req, support::TestHttpResponse& res) {
      res.status = status;
      res.headers.push_back({"Location", elsewhere.URL(req.matches[0])});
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
