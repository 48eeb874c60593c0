#include "plugin/commands/concurrent_uploads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/files.h"

namespace ovra::commands {
namespace {

// Never called: the work below makes no request.
struct NoRequestClient final : base::http::Client {
  base::Result<base::http::Response> Do(const base::http::Request&) override {
    return base::Fail("no request expected");
  }
};

// Lets one file's work wait until another file's work has ended, so that answers arrive out of
// selection order. The wait is bounded so that a run without overlap fails instead of hanging.
class WorkEnds {
 public:
  void Ended(const std::string& path) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ended_[path] = true;
    }
    cv_.notify_all();
  }
  bool AwaitEnd(const std::string& path) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return ended_[path]; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, bool> ended_;
};

const std::vector<std::string> kUploadFiles = {"a.xml", "b.xml", "c.xml", "d.xml", "e.xml"};

// A report per file by name (c fails), one trace entry of each kind per file.
UploadReport TracedReport(const std::string& path, sdk::trace::Printer& trace) {
  trace.Println(std::vector<base::Arg>{"request", path});
  trace.Printf("%s %d\n", {path, 2});
  trace.BeginEntry();
  trace.WritePiece("Body:  ");
  trace.WritePiece(path);
  trace.EndEntry();
  if (path == "c.xml") return UploadReport::Failed("ovra: Failed to upload " + path + " to DLMS, Error: 500%");
  return UploadReport::Uploaded("ovra: Successfully uploaded " + path);
}

struct UploadsPrinted {
  std::string out;
  std::string trace;
};

// One run over kUploadFiles with `workers`, tracing to a file; `hold` makes a's work wait for b's end.
UploadsPrinted RunUploads(int workers, bool hold) {
  support::TempDir dir;
  const std::string traceFile = dir.str("trace.log");
  std::ostringstream out;
  std::istringstream in;
  auto ui = sdk::terminal::NewUI(in, out);
  ReportPrinter printer(*ui, out);
  NoRequestClient client;
  WorkEnds finishes;
  bool overlapped = true;
  UploadOne work = [&](const std::string& path, base::http::Client&, sdk::trace::Printer& trace) {
    if (hold && path == "a.xml" && !finishes.AwaitEnd("b.xml")) overlapped = false;
    UploadReport r = TracedReport(path, trace);
    finishes.Ended(path);
    return r;
  };
  UploadInSelectionOrder(kUploadFiles, workers, work, printer, traceFile, client,
                         [] { return std::make_unique<NoRequestClient>(); });
  EXPECT_TRUE(overlapped) << "the second file's work never ended while the first one's waited";
  return {out.str(), dir.Read("trace.log")};
}

TEST(ConcurrentUploadsTest, PrintsReportsAndTracesInSelectionOrderWhateverOrderTheWorkEnds) {
  const UploadsPrinted one = RunUploads(1, false);
  EXPECT_EQ(one.out,
            "ovra: Successfully uploaded a.xml\nOK\n"
            "ovra: Successfully uploaded b.xml\nOK\n"
            "FAILED\novra: Failed to upload c.xml to DLMS, Error: 500%\n\n"
            "ovra: Successfully uploaded d.xml\nOK\n"
            "ovra: Successfully uploaded e.xml\nOK\n");
  std::string trace;
  for (const std::string& f : kUploadFiles) trace += "request " + f + "\n" + f + " 2\nBody:  " + f + "\n";
  EXPECT_EQ(one.trace, trace);
  for (int workers : {2, 5, 16}) {
    SCOPED_TRACE(workers);
    const UploadsPrinted many = RunUploads(workers, true);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.trace, one.trace);
  }
}

// The file being printed writes its trace as it goes: a large traced body is not held in memory
// until its work ends.
TEST(ConcurrentUploadsTest, TraceOfTheFileWhoseTurnItIsGoesStraightToTheTraceFile) {
  for (int workers : {1, 3}) {
    SCOPED_TRACE(workers);
    support::TempDir dir;
    const std::string traceFile = dir.str("trace.log");
    std::ostringstream out;
    std::istringstream in;
    auto ui = sdk::terminal::NewUI(in, out);
    ReportPrinter printer(*ui, out);
    NoRequestClient client;
    std::vector<std::string> seen;  // the trace file as a's work saw it, before it ended
    UploadOne work = [&](const std::string& path, base::http::Client&, sdk::trace::Printer& trace) {
      trace.BeginEntry();
      trace.WritePiece("Body:  " + path);
      trace.EndEntry();
      if (path == "a.xml") seen.push_back(dir.Read("trace.log"));
      return UploadReport::Uploaded(path);
    };
    UploadInSelectionOrder({"a.xml", "b.xml"}, workers, work, printer, traceFile, client, {});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "Body:  a.xml\n");
    EXPECT_EQ(dir.Read("trace.log"), "Body:  a.xml\nBody:  b.xml\n");
  }
}

TEST(ConcurrentUploadsTest, AnExceptionEndsTheRunAtItsFilesTurn) {
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    std::ostringstream out;
    std::istringstream in;
    auto ui = sdk::terminal::NewUI(in, out);
    ReportPrinter printer(*ui, out);
    NoRequestClient client;
    std::mutex mu;
    std::vector<std::string> started;
    UploadOne work = [&](const std::string& path, base::http::Client&, sdk::trace::Printer&) {
      {
        std::lock_guard<std::mutex> lock(mu);
        started.push_back(path);
      }
      if (path == "b.xml") throw std::runtime_error("out of memory");
      return UploadReport::Uploaded(path);
    };
    EXPECT_THROW(UploadInSelectionOrder(kUploadFiles, workers, work, printer, "", client, {}), std::runtime_error);
    EXPECT_EQ(out.str(), "a.xml\nOK\n");
    if (workers == 1) {
      EXPECT_EQ(started, (std::vector<std::string>{"a.xml", "b.xml"}));
    }
  }
}

}  // namespace
}  // namespace ovra::commands
