// publishtestrecord with OVRA_UPLOAD_CONCURRENCY through the real binary: the output is the
// sequential run's, byte for byte, while answers arrive out of order; bad values stop the run
// before any request; memory stays near the sequential run's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>

#include "support/files.h"
#include "support/ovra_run.h"
#include "support/process.h"
#include "support/record_sink.h"
#include "support/sink_run.h"

namespace {

using std::chrono::milliseconds;

const std::string kGoodXml = R"(<?xml version="1.0"?><testsuite tests="1"><testcase name="t"/></testsuite>)";

// publishtestrecord runs against a sink, in a directory of their own.
struct Upload : support::SinkRun {
  // publishtestrecord over `pattern` against `sink`; `concurrency` nullopt leaves the variable out.
  support::RunResult Run(const support::RecordSink& sink, const std::string& pattern,
                         const std::optional<std::string>& concurrency,
                         const std::map<std::string, std::string>& extra = {}) const {
    return support::Run(Publish(sink, pattern, concurrency, extra));
  }

  // The same run with the plug-in's own peak resident set in KiB, taken by /usr/bin/time. The
  // rusage of a child started straight from this process would not do: exec records the
  // starting process's high-water mark as the child's, and this process holds what the sinks
  // received.
  std::pair<support::RunResult, long> WithPeak(const support::RecordSink& sink, const std::string& pattern,
                                               const std::optional<std::string>& concurrency) const {
    support::RunOptions run = Publish(sink, pattern, concurrency, {});
    const std::string peakFile = dir.str("peak.txt");
    run.argv.insert(run.argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", peakFile});
    support::RunResult r = support::Run(run);
    std::ifstream in(peakFile);
    long peak = 0;
    in >> peak;
    return {r, peak};
  }

 private:
  support::RunOptions Publish(const support::RecordSink& sink, const std::string& pattern,
                              const std::optional<std::string>& concurrency,
                              const std::map<std::string, std::string>& extra) const {
    std::map<std::string, std::string> vars;
    if (concurrency) vars["OVRA_UPLOAD_CONCURRENCY"] = *concurrency;
    for (const auto& [k, v] : extra) vars[k] = v;
    return Options(sink,
                   {"publishtestrecord", "--filelocation", pattern, "--type", "unittest", "--logicalappname", "app",
                    "--buildnumber", "7"},
                   vars);
  }
};

// Under the sanitizers every step is several times slower and the allocator keeps freed memory in
// quarantine, so overlap in time and peak memory say nothing about the upload code there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The same answers for every run: early files held back so that later ones finish first, one
// record refused in the middle.
void Script(support::RecordSink& sink) {
  sink.Delay("f01.xml", milliseconds(600));
  sink.Delay("f04.json", milliseconds(300));
  sink.Delay("f08.xml", milliseconds(150));
  sink.Answer("f06.xml", 500);
}

// A trace without what differs between any two runs: the record timestamps and the sink's port.
std::string WithoutTimestamps(const std::string& text) {
  static const std::regex stamp(R"re("timestamp":"[^"]*")re");
  static const std::regex port(R"re(127\.0\.0\.1:[0-9]+)re");
  return std::regex_replace(std::regex_replace(text, stamp, "\"timestamp\":\"T\""), port, "127.0.0.1:PORT");
}

TEST(ConcurrentUploadsE2E, PrintsWhatTheSequentialRunPrintsWhileAnswersArriveOutOfOrder) {
  Upload u;
  u.dir.Write("r/f01.xml", kGoodXml);
  u.dir.Write("r/f02.xml", kGoodXml);
  u.dir.Write("r/f03.xml", "<testsuite><unclosed></testsuite>");
  u.dir.Write("r/f04.json", R"({"failures":0})");
  u.dir.Write("r/f05.txt", "unsupported");
  u.dir.Write("r/f06.xml", kGoodXml);
  u.dir.Write("r/f07.json", "{not json");
  u.dir.Write("r/f08.xml", kGoodXml);
  u.dir.Write("r/f09.info", "TN:\nend_of_record\n");
  for (int i = 10; i <= 16; ++i) u.dir.Write("r/f" + std::to_string(i) + ".xml", kGoodXml);
  const int uploads = 13;  // all 16 but f03, f05, f07

  for (const bool traced : {false, true}) {
    SCOPED_TRACE(traced ? "traced to standard error" : "not traced");
    std::map<std::string, std::string> extra;
    if (traced) extra["NIMBRA_TRACE"] = "true";
    support::RecordSink one;
    Script(one);
    support::RunResult sequential = u.Run(one, "r/*", std::nullopt, extra);
    ASSERT_EQ(sequential.exitStatus, 0) << sequential.err;
    EXPECT_EQ(one.MostInFlight(), 1);
    ASSERT_NE(sequential.out.find("FAILED\novra: Failed to upload r/f06.xml to DLMS, Error: "), std::string::npos)
        << sequential.out;
    ASSERT_NE(sequential.out.find("ovra: Successfully uploaded r/f16.xml\nOK\n"), std::string::npos) << sequential.out;

    for (const std::string n : {"1", "2", "8", "16"}) {
      SCOPED_TRACE("OVRA_UPLOAD_CONCURRENCY=" + n);
      support::RecordSink sink;
      Script(sink);
      // Answers wait until two uploads are in flight, and the first file's until another's has
      // gone out, so the overlap shows however loaded the machine is.
      if (n != "1") {
        sink.HoldUntilOverlap(std::chrono::seconds(30));
        sink.HoldUntilAnotherFinishes("f01.xml", std::chrono::seconds(30));
      }
      support::RunResult r = u.Run(sink, "r/*", n, extra);
      EXPECT_EQ(r.exitStatus, sequential.exitStatus);
      EXPECT_EQ(r.out, sequential.out);
      EXPECT_EQ(WithoutTimestamps(r.err), WithoutTimestamps(sequential.err));
      std::vector<std::string> finished = sink.Finished();
      EXPECT_EQ(finished.size(), static_cast<size_t>(uploads));
      if (n == "1") {
        EXPECT_EQ(sink.MostInFlight(), 1);
        EXPECT_EQ(finished, one.Finished());
      } else {
        // Really concurrent: answers overlapped, and the held-back first file was answered late.
        EXPECT_GE(sink.MostInFlight(), 2);
        EXPECT_NE(finished.front(), "f01.xml");
      }
    }
  }
}

TEST(ConcurrentUploadsE2E, TracedToAFileAsTheSequentialRunTracesIt) {
  Upload u;
  for (int i = 1; i <= 6; ++i) u.dir.Write("r/f0" + std::to_string(i) + ".xml", kGoodXml);
  u.dir.Write("r/f03.xml", "<broken>");
  std::map<std::string, std::string> traces;
  for (const std::string n : {"1", "4"}) {
    support::RecordSink sink;
    Script(sink);
    const std::string file = u.dir.str("trace-") + n + ".log";
    support::RunResult r = u.Run(sink, "r/*", n, {{"NIMBRA_TRACE", file}});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    traces[n] = WithoutTimestamps(support::ReadFile(file));
  }
  EXPECT_NE(traces["1"].find("****************** RESPONSE"), std::string::npos);
  EXPECT_EQ(traces["4"], traces["1"]);
}

// WithoutTimestamps for texts too large for a regular expression: the same replacements, by hand.
std::string WithoutTimestampsLarge(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const std::string stamp = "\"timestamp\":\"";
  const std::string host = "127.0.0.1:";
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, stamp.size(), stamp) == 0) {
      size_t end = text.find('"', i + stamp.size());
      if (end == std::string::npos) end = text.size() - 1;
      out += "\"timestamp\":\"T\"";
      i = end + 1;
    } else if (text.compare(i, host.size(), host) == 0 && i + host.size() < text.size() &&
               std::isdigit(static_cast<unsigned char>(text[i + host.size()]))) {
      out += "127.0.0.1:PORT";
      i += host.size();
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// A file of `bytes` bytes or a little more that the XML check accepts.
std::string XmlOfSize(size_t bytes) {
  std::string xml = "<suite>";
  xml.reserve(bytes + 64);
  while (xml.size() < bytes) xml += "<testcase name=\"a fairly long test case name\"/>";
  return xml + "</suite>";
}

// The index of `entry` in a RecordSink log, or the log's size.
size_t LogIndex(const std::vector<std::string>& log, const std::string& entry) {
  return static_cast<size_t>(std::find(log.begin(), log.end(), entry) - log.begin());
}

// A large file is read and sent a piece at a time, so it holds no more than a small one: it goes
// beside the others (here the first of nine, over 64 MiB), and the output stays that of the
// one-at-a-time run.
TEST(ConcurrentUploadsE2E, ALargeFileGoesBesideTheSmallOnes) {
  Upload u;
  std::string expected;
  for (int i = 1; i <= 9; ++i) {
    const std::string name = "r/s0" + std::to_string(i) + ".xml";
    u.dir.Write(name, i == 1 ? XmlOfSize((64u << 20) + 4096) : kGoodXml);
    expected += "ovra: Successfully uploaded " + name + "\nOK\n";
  }
  support::RecordSink sink;
  // Every answer waits until two records are in flight: the large one's can only go out once a
  // small one was read beside it.
  sink.HoldUntilOverlap(std::chrono::seconds(30));
  support::RunResult r = u.Run(sink, "r/*", "4");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_GE(sink.MostInFlight(), 2);
  const std::vector<std::string> log = sink.Log();
  EXPECT_LT(LogIndex(log, "> s02.xml"), LogIndex(log, "< s01.xml")) << "the large file went alone";
}

// Before its turn a traced file keeps at most 1 MiB of its trace: a larger traced body waits for
// the file's turn before it is sent, and the trace file is that of the one-at-a-time run.
TEST(ConcurrentUploadsE2E, ATracedBodyPastTheKeptLimitWaitsForItsTurn) {
  Upload u;
  u.dir.Write("r/s01.xml", kGoodXml);
  u.dir.Write("r/s02.xml", XmlOfSize(2u << 20));
  u.dir.Write("r/s03.xml", kGoodXml);
  u.dir.Write("r/s04.xml", kGoodXml);
  std::map<std::string, support::RunResult> runs;
  std::map<std::string, std::string> traces;
  for (const std::string n : {"1", "4"}) {
    SCOPED_TRACE("OVRA_UPLOAD_CONCURRENCY=" + n);
    support::RecordSink sink;
    if (n != "1") {
      sink.HoldUntilOverlap(std::chrono::seconds(30));
      sink.Delay("s01.xml", milliseconds(300));
    }
    const std::string traceFile = u.dir.str("trace-" + n + ".log");
    runs[n] = u.Run(sink, "r/*", n, {{"NIMBRA_TRACE", traceFile}});
    ASSERT_EQ(runs[n].exitStatus, 0) << runs[n].err;
    traces[n] = WithoutTimestampsLarge(support::ReadFile(traceFile));
    if (n == "1") continue;
    EXPECT_GE(sink.MostInFlight(), 2);
    // The 2 MiB file went out only after the first file had been answered (and printed).
    const std::vector<std::string> log = sink.Log();
    EXPECT_LT(LogIndex(log, "< s01.xml"), LogIndex(log, "> s02.xml"));
  }
  EXPECT_EQ(runs["4"].out, runs["1"].out);
  EXPECT_NE(runs["1"].out.find("ovra: Successfully uploaded r/s04.xml\nOK\n"), std::string::npos) << runs["1"].out;
  EXPECT_GT(traces["1"].size(), 2u << 20);
  EXPECT_TRUE(traces["4"] == traces["1"]) << "the traces differ";
}

TEST(ConcurrentUploadsE2E, BadValuesStopTheRunBeforeAnyRequest) {
  Upload u;
  u.dir.Write("r/a.xml", kGoodXml);
  u.dir.Write("r/b.xml", kGoodXml);
  for (const std::string bad : {"0", "17", "-1", "+2", "abc", " 4", "4 ", "1.5", "2x", "0x8", "99999999999"}) {
    SCOPED_TRACE("OVRA_UPLOAD_CONCURRENCY=" + bad);
    support::RecordSink sink;
    support::RunResult r = u.Run(sink, "r/*", bad);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("configuration error: OVRA_UPLOAD_CONCURRENCY must be a whole number from 1 to 16"))
        << r.err;
    EXPECT_TRUE(sink.Requests().empty());
  }
  // Empty means unset; the ends of the range are accepted.
  for (const std::string good : {"", "1", "16", "08"}) {
    SCOPED_TRACE("OVRA_UPLOAD_CONCURRENCY=" + good);
    support::RecordSink sink;
    support::RunResult r = u.Run(sink, "r/*", good);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "ovra: Successfully uploaded r/a.xml\nOK\novra: Successfully uploaded r/b.xml\nOK\n");
  }
}

TEST(ConcurrentUploadsE2E, MemoryStaysNearTheSequentialRun) {
  if (kSanitized) GTEST_SKIP() << "peak memory under the sanitizers measures their quarantine";
  Upload u;
  for (int i = 0; i < 300; ++i)
    u.dir.Write("small/s" + std::to_string(1000 + i) + ".xml", kGoodXml + std::string(4000, ' '));
  // One large file among small ones: held once, by the worker that sends it.
  std::string big = "<suite>";
  big.reserve(64u << 20);
  while (big.size() < (64u << 20)) big += "<testcase name=\"a fairly long test case name\"/>";
  big += "</suite>";
  u.dir.Write("mixed/m0500.xml", big);
  big.clear();
  big.shrink_to_fit();
  for (int i = 0; i < 40; ++i) u.dir.Write("mixed/m" + std::to_string(1000 + i) + ".xml", kGoodXml);

  const long mib = 1024;
  for (const std::string pattern : {"small/*", "mixed/*"}) {
    SCOPED_TRACE(pattern);
    support::RecordSink one, eight;
    auto [r1, peak1] = u.WithPeak(one, pattern, std::nullopt);
    auto [r8, peak8] = u.WithPeak(eight, pattern, "8");
    ASSERT_EQ(r1.exitStatus, 0) << r1.err;
    ASSERT_EQ(r8.out, r1.out);
    ASSERT_GT(peak1, 0);
    // Generous: eight transport clients and threads, not eight files (with the 64 MiB file, not
    // a second copy of it). On Windows each worker's transport waits for its answer on one more
    // thread (the overall time limit), and under wine a thread holds about 0.9 MiB of its own (16
    // threads that only sleep added 14.6 MiB there), so the runner gets a thread's worth per worker.
    const long threads = support::PluginUnderRunner() ? 8 * mib : 0;
    const long slack = (pattern == std::string("small/*") ? 16 * mib : 48 * mib) + threads;
    EXPECT_LE(peak8, peak1 + slack) << "N=1 " << peak1 << " KiB, N=8 " << peak8;
  }
}

}  // namespace
