#include "plugin/commands/concurrent_uploads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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

// Which works are running, with their weights: every start is checked against the byte budget.
class Flights {
 public:
  explicit Flights(uint64_t budget) : budget_(budget) {}

  // Returns the number of other works running when `path` started.
  size_t Start(const std::string& path, uint64_t weight) {
    std::lock_guard<std::mutex> lock(mu_);
    uint64_t held = 0;
    for (const auto& [p, w] : running_) held += w;
    if (!running_.empty() && held + weight > budget_) {
      overBudget_.push_back(path + " started beside " + std::to_string(held) + " bytes");
    }
    const size_t others = running_.size();
    running_[path] = weight;
    started_.push_back(path);
    cv_.notify_all();
    return others;
  }
  void End(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    running_.erase(path);
  }
  // Waits until `path` has started, at most `most`.
  bool AwaitStart(const std::string& path, std::chrono::milliseconds most) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, most,
                        [&] { return std::find(started_.begin(), started_.end(), path) != started_.end(); });
  }
  // Waits until any work after the `known` first ones has started, at most `most`.
  bool AwaitAnotherStart(size_t known, std::chrono::milliseconds most) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, most, [&] { return started_.size() > known; });
  }
  size_t StartedCount() {
    std::lock_guard<std::mutex> lock(mu_);
    return started_.size();
  }
  std::vector<std::string> OverBudget() {
    std::lock_guard<std::mutex> lock(mu_);
    return overBudget_;
  }

 private:
  const uint64_t budget_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, uint64_t> running_;
  std::vector<std::string> started_;
  std::vector<std::string> overBudget_;
};

TEST(ConcurrentUploadsTest, FilesStartWithinTheByteBudgetAndOneLargerThanTheBudgetGoesAlone) {
  // m does not fit beside a and b and waits for room; big is larger than the whole budget.
  const std::vector<std::string> files = {"a.xml", "b.xml", "m.xml", "big.xml", "c.xml", "d.xml"};
  const std::map<std::string, uint64_t> weights = {{"a.xml", 30},    {"b.xml", 30}, {"m.xml", 50},
                                                   {"big.xml", 150}, {"c.xml", 30}, {"d.xml", 30}};
  UploadBudget budget;
  budget.bytesInFlight = 100;
  budget.weigh = [&](const std::string& path) { return weights.at(path); };
  Flights flights(budget.bytesInFlight);
  std::ostringstream out;
  std::istringstream in;
  auto ui = sdk::terminal::NewUI(in, out);
  ReportPrinter printer(*ui, out);
  NoRequestClient client;
  std::mutex mu;
  std::map<std::string, bool> ok;  // each file's own expectation
  UploadOne work = [&](const std::string& path, base::http::Client&, sdk::trace::Printer&) {
    const size_t others = flights.Start(path, weights.at(path));
    bool good = true;
    const auto most = std::chrono::seconds(30);
    if (path == "a.xml") good = flights.AwaitStart("b.xml", most);  // small files go side by side
    if (path == "c.xml") good = flights.AwaitStart("d.xml", most);  // and again once big has gone
    if (path == "big.xml") {
      // Alone: nothing in flight when it starts, and nothing starts while it runs. A correct run
      // waits out the short wait below; a file started beside it ends the wait at once.
      const size_t known = flights.StartedCount();
      good = others == 0 && !flights.AwaitAnotherStart(known, std::chrono::milliseconds(300));
    }
    {
      std::lock_guard<std::mutex> lock(mu);
      ok[path] = good;
    }
    flights.End(path);
    return UploadReport::Uploaded(path);
  };
  UploadInSelectionOrder(
      files, 4, work, printer, "", client, [] { return std::make_unique<NoRequestClient>(); }, budget);
  EXPECT_EQ(out.str(), "a.xml\nOK\nb.xml\nOK\nm.xml\nOK\nbig.xml\nOK\nc.xml\nOK\nd.xml\nOK\n");
  EXPECT_EQ(flights.OverBudget(), std::vector<std::string>{});
  for (const std::string& f : files) EXPECT_TRUE(ok[f]) << f;
}

// A file whose turn has not come keeps its trace only up to the limit; its work then waits for its
// turn and writes on straight to the trace file, with the bytes of the one-at-a-time run.
TEST(ConcurrentUploadsTest, ATracePastTheKeptLimitWaitsForItsTurn) {
  const std::string large(40, 'x');
  struct Run {
    std::string out;
    std::string trace;
    int printedBeforeLargePiece = -1;
  };
  auto run = [&](int workers) {
    support::TempDir dir;
    const std::string traceFile = dir.str("trace.log");
    std::ostringstream out;
    std::istringstream in;
    auto ui = sdk::terminal::NewUI(in, out);
    std::atomic<int> printed{0};
    ReportPrinter printer(*ui, out, [&] { ++printed; });
    NoRequestClient client;
    WorkEnds reached;  // b is about to write past the limit
    Run r;
    UploadBudget budget;
    budget.keptTracePerFile = 16;
    UploadOne work = [&](const std::string& path, base::http::Client&, sdk::trace::Printer& trace) {
      trace.Println(std::vector<base::Arg>{"request", path});
      trace.BeginEntry();
      trace.WritePiece("Body:  ");
      if (path == "a.xml" && workers > 1) {
        EXPECT_TRUE(reached.AwaitEnd("b.xml"));
      }
      if (path == "b.xml") {
        trace.WritePiece("small;");
        reached.Ended("b.xml");
        trace.WritePiece(large);
        r.printedBeforeLargePiece = printed;
        trace.WritePiece(";end");
      }
      trace.EndEntry();
      return UploadReport::Uploaded(path);
    };
    UploadInSelectionOrder({"a.xml", "b.xml", "c.xml"}, workers, work, printer, traceFile, client, {}, budget);
    r.out = out.str();
    r.trace = dir.Read("trace.log");
    return r;
  };
  const Run one = run(1);
  EXPECT_EQ(one.trace,
            "request a.xml\nBody:  \nrequest b.xml\nBody:  small;" + large + ";end\nrequest c.xml\nBody:  \n");
  const Run two = run(2);
  EXPECT_EQ(two.printedBeforeLargePiece, 1) << "b's large piece went on before a was printed";
  EXPECT_EQ(two.out, one.out);
  EXPECT_EQ(two.trace, one.trace);
}

// A run that ends at one file's exception does not wait for the turn of a later file that waits
// for it: that file's trace is dropped, as the one-at-a-time run never writes it.
TEST(ConcurrentUploadsTest, AnExceptionEndsTheRunWhileALaterTraceWaitsForItsTurn) {
  support::TempDir dir;
  const std::string traceFile = dir.str("trace.log");
  std::ostringstream out;
  std::istringstream in;
  auto ui = sdk::terminal::NewUI(in, out);
  ReportPrinter printer(*ui, out);
  NoRequestClient client;
  WorkEnds reached;
  UploadBudget budget;
  budget.keptTracePerFile = 16;
  UploadOne work = [&](const std::string& path, base::http::Client&, sdk::trace::Printer& trace) {
    trace.BeginEntry();
    trace.WritePiece("Body:  " + path);
    if (path == "a.xml") {
      trace.EndEntry();
      EXPECT_TRUE(reached.AwaitEnd("b.xml"));
      throw std::runtime_error("out of memory");
    }
    reached.Ended(path);
    trace.WritePiece(std::string(40, 'x'));
    trace.EndEntry();
    return UploadReport::Uploaded(path);
  };
  EXPECT_THROW(UploadInSelectionOrder({"a.xml", "b.xml"}, 2, work, printer, traceFile, client, {}, budget),
               std::runtime_error);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(dir.Read("trace.log"), "Body:  a.xml\n");
}

}  // namespace
}  // namespace ovra::commands
