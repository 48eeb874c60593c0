// The uploads of publishtestrecord, one file after another or several in flight
// (OVRA_UPLOAD_CONCURRENCY), printed the same way either way.
//
// The work on one file returns what it has to tell the user (an UploadReport, report_printer.h) and
// writes its trace into a printer it is given (an OrderedTrace, ordered_trace.h). The scheduler
// here prints the reports, and the traces, in selection order:
// with one worker each file's report as soon as its work ends; with N workers, each on its own
// transport client (so its own kept-alive connection), a file's trace is kept until every file
// before it has been printed and then goes straight to the trace, so the bytes are those of the
// one-worker run. Workers take a file only while it is at most a few places ahead of the file
// being printed, and only while the bytes the files in flight hold whole fit a budget
// (UploadBudget), so memory stays near that of the one-worker run whatever the sizes of the files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/http/client.h"
#include "base/result.h"
#include "plugin/commands/report_printer.h"
#include "plugin/ovra/env_reader.h"
#include "sdk/trace/logger.h"

namespace ovra::commands {

// The work on one file: its request goes through `client` and traces into `trace`. With several
// workers it is called from worker threads, several at once: it may only read shared state.
using UploadOne =
    std::function<UploadReport(const std::string& path, base::http::Client& client, sdk::trace::Printer& trace)>;

// A transport client for one worker.
using ClientMaker = std::function<std::unique_ptr<base::http::Client>()>;

// What the files in flight may hold in memory with several workers.
//
// A file weighs what its work holds whole while it runs (a result file that cannot be read twice,
// a pipe, is; a regular file is read a piece at a time and weighs nothing). Files start in
// selection order, each once its weight fits in what the files in flight leave of
// `bytesInFlight`. A file larger than the whole budget waits until no other file is in flight and
// goes alone: nothing starts beside it. So many small files still go N at a time, and the bytes
// held at once stay within the budget or the largest file, whichever is larger.
//
// Before its turn a file's trace is kept in memory. Once the pieces it keeps (the traced request
// body) would pass `keptTracePerFile` bytes, its work waits for its turn and then writes on
// straight to the trace: a large traced body is never held whole, and never more than once.
struct UploadBudget {
  static constexpr uint64_t kBytesInFlight = uint64_t{64} << 20;
  static constexpr uint64_t kKeptTracePerFile = uint64_t{1} << 20;

  uint64_t bytesInFlight = kBytesInFlight;
  uint64_t keptTracePerFile = kKeptTracePerFile;
  // A file's weight in bytes; called on worker threads, several at once. Empty: files weigh
  // nothing and only the worker count limits them.
  std::function<uint64_t(const std::string& path)> weigh;
};

// Runs `work` over `files` with up to `workers` files in flight and prints each file's report with
// `printer`, in the order of `files`, on the calling thread. A file's trace goes, at its turn, to a
// printer made from `traceSetting` (sdk::trace::NewLogger) when its first entry is written, as
// each request of a one-at-a-time run makes one; the process-wide printer is left alone. Worker i
// uses `shared` for i == 0 and `makeClient()` otherwise; when `makeClient` is empty every worker
// uses `shared`, which must then be safe to call from several threads. `budget` bounds what the
// files in flight hold (above). An exception thrown by the work is rethrown at its file's turn,
// after the files before it were printed and the workers stopped.
void UploadInSelectionOrder(const std::vector<std::string>& files, int workers, const UploadOne& work,
                            ReportPrinter& printer, const std::string& traceSetting, base::http::Client& shared,
                            const ClientMaker& makeClient, const UploadBudget& budget = {});

}  // namespace ovra::commands
