// The progress line: shown on standard error when it is a terminal (a pseudo-terminal here), for
// a long upload and for the SonarQube wait, and removed at the end; a piped standard error gets no
// byte of it, and standard output is the same either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <vector>

#include "support/measured_run.h"
#include "support/ovra_run.h"
#include "support/process.h"
#include "support/record_sink.h"
#include "support/sink_run.h"

namespace {

const std::string kClear = "\r\x1b[K";

// A large upload's body is read one piece per kPace, so that the line is drawn at most every
// 100 ms however fast the machine; kMostPaced only keeps a run that never draws from pacing on.
constexpr std::chrono::milliseconds kPace{150};
constexpr std::chrono::milliseconds kMostPaced{std::chrono::seconds(60)};

// A watch of a run that lets the sink's bodies go at full speed once the terminal has shown
// `text` `times` times.
std::function<void(const support::RunResult&)> ReleaseOnceShown(support::RecordSink& sink, std::string text,
                                                                int times) {
  return [&sink, text = std::move(text), times](const support::RunResult& sofar) {
    int seen = 0;
    for (size_t at = sofar.err.find(text); at != std::string::npos; at = sofar.err.find(text, at + text.size())) ++seen;
    if (seen >= times) sink.ReleaseBodies();
  };
}

// A well-formed XML of about `mib` MiB.
std::string BigXml(size_t mib) {
  std::string xml = "<testsuite>";
  xml.reserve(mib << 20);
  while (xml.size() < (mib << 20)) xml += "<testcase name=\"a test case with a name\"/>";
  return xml + "</testsuite>";
}

TEST(ProgressE2E, LongUploadShowsBytesSentOnATerminalOnly) {
  support::SinkRun at;
  at.dir.Write("r/a.xml", "<testsuite/>");
  at.dir.Write("r/big.xml", BigXml(32));
  at.dir.Write("r/c.xml", "<testsuite/>");

  auto run = [&](bool terminal, const std::string& concurrency) {
    support::RecordSink sink;
    // The big body is read slowly: in a pipe for two seconds, twice the time after which a
    // terminal would show the line; on a terminal until the line has been drawn twice.
    sink.PaceBodies(kPace, terminal ? kMostPaced : std::chrono::seconds(2));
    support::RunOptions o =
        at.Options(sink, {"publishtestrecord", "-F", "r/*", "-T", "unittest", "-L", "app", "-N", "1"},
                   {{"OVRA_UPLOAD_CONCURRENCY", concurrency}});
    if (terminal) o.watch = ReleaseOnceShown(sink, "ovra: uploading ", 2);
    return support::RunMeasured(o, terminal).result;
  };
  const std::string out =
      "ovra: Successfully uploaded r/a.xml\nOK\novra: Successfully uploaded r/big.xml\nOK\n"
      "ovra: Successfully uploaded r/c.xml\nOK\n";

  support::RunResult piped = run(false, "1");
  EXPECT_EQ(piped.exitStatus, 0);
  EXPECT_EQ(piped.out, out);
  EXPECT_EQ(piped.err, "");

  // Under wine a pseudo-terminal stands for a console that wine draws itself: the bytes that reach
  // it are its renderer's (cursor moves, the cursor hidden around each character), not the
  // program's, so only the piped run is compared there.
  if (support::PluginUnderRunner()) return;
  for (const std::string n : {"1", "3"}) {
    SCOPED_TRACE("OVRA_UPLOAD_CONCURRENCY=" + n);
    support::RunResult shown = run(true, n);
    EXPECT_EQ(shown.exitStatus, 0);
    EXPECT_EQ(shown.out, out);
    // Only progress lines, each drawn over the last from the start of the line, and finally
    // cleared. A line cleared alone is the clearing before a report goes to standard output, which
    // several workers can finish while the line is shown.
    static const std::regex line(
        R"((ovra: uploading (big\.xml|[23] files): [0-9.]+ (B|KiB|MiB) of [0-9.]+ MiB)?\x1b\[K)");
    ASSERT_TRUE(shown.err.starts_with("\r")) << shown.err;
    ASSERT_TRUE(shown.err.ends_with(kClear)) << shown.err;
    std::vector<std::string> drawn;
    std::string body = shown.err.substr(1, shown.err.size() - 1 - kClear.size());
    for (size_t at = 0; at <= body.size();) {
      size_t next = body.find('\r', at);
      drawn.push_back(body.substr(at, next == std::string::npos ? std::string::npos : next - at));
      if (next == std::string::npos) break;
      at = next + 1;
    }
    EXPECT_GE(std::count_if(drawn.begin(), drawn.end(), [](const std::string& d) { return d != "\x1b[K"; }), 2)
        << shown.err;
    for (const std::string& d : drawn) EXPECT_TRUE(std::regex_match(d, line)) << d;
  }
}

TEST(ProgressE2E, SonarQubeWaitShowsTheTaskStatusAndTheSecondsWaited) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "piped");
    // Wine draws that console itself (see LongUploadShowsBytesSentOnATerminalOnly).
    if (terminal && support::PluginUnderRunner()) continue;
    auto started = support::OvraRun::Start({"--sonar-token", "squ_e2e", "--sonar-polls", "1"});
    ASSERT_TRUE(started) << started.error().text;
    support::OvraRun& ovra = **started;
    ovra.dir().Write("report-task.txt", ovra.standin().ReportTask("demo"));
    support::RunOptions o;
    o.argv = support::PluginCommand();
    o.argv.insert(o.argv.end(), {"publishtestrecord", "-F", "report-task.txt", "-T", "sonarqube", "-L", "a", "-N", "1",
                                 "--sqtoken", "squ_e2e"});
    o.env = ovra.Env();
    support::AddRunnerEnv(o.env);
    o.cwd = ovra.dir().path();
    support::RunResult r = support::RunMeasured(o, terminal).result;
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_TRUE(r.out.ends_with("ovra: Successfully uploaded SQData_demo.json\nOK\n")) << r.out;
    if (!terminal) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    // Status lines over the five-second pause, then cleared before anything else. One a second of
    // the steady clock: five where sleeps end on time, fewer where a loaded machine wakes late
    // (the exact lines are the unit test's, on a clock of its own).
    static const std::regex waits(
        R"((\rovra: SonarQube analysis task IN_PROGRESS, waited [0-5] s\x1b\[K){1,5}\r\x1b\[K)");
    EXPECT_TRUE(std::regex_match(r.err, waits)) << r.err;
  }
}

// What reached the terminal, less the line's own sequences ("\r" and "\x1b[K"), holds no control
// character of either set: no ESC, BEL or other C0 byte, no C1 control as U+0080-U+009F or as a
// lone byte.
void ExpectNoControls(const std::string& err) {
  std::string rest;
  for (size_t at = 0; at < err.size();) {
    if (err.compare(at, 3, "\x1b[K") == 0) {
      at += 3;
    } else {
      if (err[at] != '\r') rest += err[at];
      ++at;
    }
  }
  for (size_t i = 0; i < rest.size(); ++i) {
    const auto c = static_cast<unsigned char>(rest[i]);
    const bool c1 = (c == 0xc2 && i + 1 < rest.size() && static_cast<unsigned char>(rest[i + 1]) >= 0x80 &&
                     static_cast<unsigned char>(rest[i + 1]) <= 0x9f);
    const bool loneC1 = c >= 0x80 && c <= 0x9f && (i == 0 || static_cast<unsigned char>(rest[i - 1]) != 0xc2);
    if (c < 0x20 || c == 0x7f || c1 || loneC1) {
      ADD_FAILURE() << "control byte " << static_cast<int>(c) << " at " << i << " in " << rest;
      return;
    }
  }
}

// A file name and a task status from the server reach the progress line escaped as all other
// output escapes them: a C1 CSI (U+009B) once went to the terminal as it was.
TEST(ProgressE2E, FileNamesAndTaskStatusesAreEscapedOnTheLine) {
  if (support::PluginUnderRunner()) return;  // wine draws that console itself (see above)
  {
    SCOPED_TRACE("upload of a file whose name holds controls");
    support::SinkRun at;
    const std::string name =
        "big\xc2\x9b"
        "2J\x9b"
        "31m\x1b]0;t\x07.xml";
    at.dir.Write("r/" + name, BigXml(32));
    support::RecordSink sink;
    sink.PaceBodies(kPace, kMostPaced);
    support::RunOptions o =
        at.Options(sink, {"publishtestrecord", "-F", "r/*", "-T", "unittest", "-L", "app", "-N", "1"});
    const std::string shown = "big\\u009b2J\\x9b31m\\x1b]0;t\\a.xml";
    o.watch = ReleaseOnceShown(sink, "\rovra: uploading " + shown + ": ", 1);
    support::RunResult r = support::RunMeasured(o, true).result;
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "ovra: Successfully uploaded r/" + shown + "\nOK\n");
    EXPECT_NE(r.err.find("\rovra: uploading " + shown + ": "), std::string::npos) << r.err;
    ExpectNoControls(r.err);
  }
  {
    SCOPED_TRACE("SonarQube task status that holds controls");
    auto started = support::OvraRun::Start(
        {"--answer-body", R"(sonar-task={"task":{"status":"X\u009b2J\u001b]0;t\u0007\u0085"}})"});
    ASSERT_TRUE(started) << started.error().text;
    support::OvraRun& ovra = **started;
    ovra.dir().Write("report-task.txt", ovra.standin().ReportTask("demo"));
    support::RunOptions o;
    o.argv = support::PluginCommand();
    o.argv.insert(o.argv.end(), {"publishtestrecord", "-F", "report-task.txt", "-T", "sonarqube", "-L", "a", "-N", "1",
                                 "--sqtoken", "t"});
    o.env = ovra.Env({{"OVRA_SONAR_WAIT", "2"}});
    support::AddRunnerEnv(o.env);
    o.cwd = ovra.dir().path();
    support::RunResult r = support::RunMeasured(o, true).result;
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_TRUE(r.out.starts_with("FAILED\novra: publishtestrecord failed, error: Timed out waiting")) << r.out;
    static const std::regex waits(
        R"((\rovra: SonarQube analysis task X\\u009b2J\\x1b\]0;t\\a\\u0085, waited [0-2] s\x1b\[K)+\r\x1b\[K)");
    EXPECT_TRUE(std::regex_match(r.err, waits)) << r.err;
    ExpectNoControls(r.err);
  }
}

}  // namespace
