// publishtestrecord sends a result file from the file itself, read a piece at a time: a file that
// changes while its record is sent is never stored, and a file at the size limit uploads in an
// address space far smaller than the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "plugin/ovra/deploy_defaults.h"
#include "support/files.h"
#include "support/ovra_run.h"
#include "support/process.h"
#include "support/record_sink.h"
#include "support/sink_run.h"

namespace {

const std::string kGoodXml = R"(<?xml version="1.0"?><testsuite tests="1"><testcase name="t"/></testsuite>)";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The largest number in the last field of a /proc/sys/net/ipv4 buffer setting ("min default
// max"), or `otherwise` when it cannot be read.
uint64_t MostBuffered(const std::string& name, uint64_t otherwise) {
  std::ifstream in("/proc/sys/net/ipv4/" + name);
  uint64_t low = 0, normal = 0, most = 0;
  if (!(in >> low >> normal >> most)) return otherwise;
  return most;
}

// A JUnit file of `size` bytes at least, written in large blocks.
void WriteXml(const std::string& path, uint64_t size) {
  const std::string testcase = "<testcase name=\"a case with a name of some length\" time=\"0.001\"/>\n";
  std::string block;
  while (block.size() < (4u << 20)) block += testcase;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "<testsuite tests=\"many\">\n";
  for (uint64_t written = 0; written < size; written += block.size()) out << block;
  out << "</testsuite>\n";
}

std::function<void(const std::string&)> Overwrite(double where, std::string text) {
  return [where, text](const std::string& path) {
    const auto at = static_cast<std::streamoff>(static_cast<double>(std::filesystem::file_size(path)) * where);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
  };
}

// The sink stops reading the record's body after its first 64 KiB and the test changes the file
// then, at a place past what the socket buffers between them can have taken ahead: the changed
// bytes are read after the change, whatever the machine's speed. The upload fails with the
// message for it, the sink has an incomplete body and stores nothing, the connection is closed
// before the next file's record (which is stored), and nothing is sent again, retries allowed.
TEST(PublishTestRecordE2E, AFileChangedWhileItIsSentIsNotStored) {
  // Ahead of the sink's reading there can be at most its receive buffer, the program's send
  // buffer and the program's own pieces; the change is made beyond it (half of the file is twice that).
  const uint64_t ahead = MostBuffered("tcp_rmem", 32u << 20) + MostBuffered("tcp_wmem", 4u << 20) + (4u << 20);
  const uint64_t size = std::max<uint64_t>(64u << 20, 2 * ahead);
  struct Case {
    std::string name;
    std::function<void(const std::string& path)> change;
  };
  const std::vector<Case> cases = {
      {"rewritten near its end", Overwrite(0.9, "<testcase name=\"changed\"/>")},
      {"truncated to its first half",
       [](const std::string& p) { std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2 + 1); }},
      {"grown at its end",
       [](const std::string& p) { std::ofstream(p, std::ios::app | std::ios::binary) << "<testsuite/>\n"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::SinkRun at;
    const std::string big = at.dir.str("r/a.xml");
    at.dir.Write("r/b.xml", kGoodXml);
    WriteXml(big, size);
    support::RecordSink sink;
    sink.DiscardBodies();
    sink.OnBodyBytes(64u << 10, [&] { c.change(big); });
    // The next record's answer waits for the sink to see the changed one's connection end.
    sink.HoldUntilCutShort(std::chrono::seconds(30));
    support::RunOptions run = at.Options(
        sink, {"publishtestrecord", "-F", "r/*", "-T", "unittest", "-L", "app", "-N", "7"}, {{"OVRA_RETRIES", "3"}});
    support::RunResult r = support::Run(run);
    EXPECT_EQ(r.out,
              "FAILED\novra: Failed to upload r/a.xml to DLMS, Error: the file changed while it was sent; nothing "
              "was stored\n\novra: Successfully uploaded r/b.xml\nOK\n")
        << r.err;
    EXPECT_EQ(sink.Finished(), std::vector<std::string>{"b.xml"});
    EXPECT_EQ(sink.CutShort(), 1) << "the changed file's record was sent again, or not cut off";
    // Cut short while the program still ran, before the next record was answered.
    const std::vector<std::string> log = sink.Log();
    const auto cut = std::find(log.begin(), log.end(), "x cut short");
    EXPECT_LT(cut, std::find(log.begin(), log.end(), "< b.xml")) << ::testing::PrintToString(log);
    EXPECT_EQ(r.err.find("Retrying"), std::string::npos) << r.err;
  }
}

// A result file just under the default size limit uploads with the program's address space
// limited to 512 MiB: nothing of it is held whole. One file on disk, removed after.
TEST(PublishTestRecordE2E, AFileAtTheSizeLimitUploadsInASmallAddressSpace) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve terabytes of address space";
  if (support::PluginUnderRunner()) GTEST_SKIP() << "the runner's own address space is not the program's";
  support::SinkRun at;
  const uint64_t size = ovra::deploy_defaults::kMaxResultFileBytes - 1;
  const std::string path = at.dir.str("big.info");
  {
    // A pattern of JSON, in blocks of 8 MiB, cut to the size.
    std::string block;
    while (block.size() < (8u << 20)) block += "{\"name\":\"a case\",\"outcome\":\"passed\",\"time\":0.001},\n";
    block.resize(8u << 20);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (uint64_t written = 0; written < size; written += block.size())
      out.write(block.data(), static_cast<std::streamsize>(std::min<uint64_t>(block.size(), size - written)));
  }
  ASSERT_EQ(std::filesystem::file_size(path), size);
  support::RecordSink sink;
  sink.DiscardBodies();
  support::RunOptions run =
      at.Options(sink, {"publishtestrecord", "-F", "big.info", "-T", "unittest", "-L", "app", "-N", "7"});
  run.argv.insert(run.argv.begin(), {"/usr/bin/prlimit", "--as=536870912"});
  run.timeout = std::chrono::minutes(20);  // a bound for a hung run, not a measure of speed
  support::RunResult r = support::Run(run);
  std::filesystem::remove(path);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "ovra: Successfully uploaded big.info\nOK\n") << r.err;
  EXPECT_EQ(sink.Finished(), std::vector<std::string>{"big.info"});
  // The whole contents arrived: their base64 and the record around them.
  EXPECT_GT(sink.BodyLength("big.info"), (size + 2) / 3 * 4);
  EXPECT_LT(sink.BodyLength("big.info"), (size + 2) / 3 * 4 + 4096);
}

}  // namespace
