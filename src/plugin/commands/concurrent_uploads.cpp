#include "plugin/commands/concurrent_uploads.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/strings.h"

namespace ovra::commands {
namespace {

// The trace of one file's work. Until the file's turn its entries are kept; from its turn on they
// go to a printer made from the trace setting when the first of them is written (a trace file is
// opened then, or its creation error written, at the point of the output where a one-at-a-time
// run makes its printer), kept ones first. A file whose turn has come when its work starts keeps
// nothing, however large its traced body. An entry written in pieces keeps at most `keepAtMost`
// bytes of them: a piece beyond that waits for the file's turn (or for the run to stop), and the
// entry then goes on straight to the trace. Entries come from the work's thread only; Release and
// Drop from other threads.
class FileTrace final : public sdk::trace::Printer {
 public:
  FileTrace(const std::string& setting, bool enabled, uint64_t keepAtMost)
      : setting_(setting), enabled_(enabled), keepAtMost_(keepAtMost) {}

  // The file's turn has come.
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      released_ = true;
      if (!open_) WriteKept();  // an entry still being written goes out at its next piece or end
    }
    turn_.notify_all();
  }

  // The run stops before the file's turn: what it kept and what it writes from now on are dropped,
  // as a one-at-a-time run would never have written them, and a piece waiting for the turn returns.
  void Drop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      dropped_ = true;
      kept_.clear();
      kept_.shrink_to_fit();
    }
    turn_.notify_all();
  }

  void Print(const std::vector<base::Arg>& values) override { Add({Entry::Kind::Print, {}, values}); }
  void Printf(std::string_view format, const std::vector<base::Arg>& values) override {
    Add({Entry::Kind::Printf, std::string(format), values});
  }
  void Println(const std::vector<base::Arg>& values) override { Add({Entry::Kind::Println, {}, values}); }
  bool Enabled() const override { return enabled_; }

  void BeginEntry() override {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (dropped_) return;
    if (released_) {
      through_ = true;
      Target().BeginEntry();
      return;
    }
    open_ = true;
    kept_.push_back({Entry::Kind::Pieces, {}, {}});
  }
  void WritePiece(std::string_view piece) override {
    if (!enabled_) return;
    std::unique_lock<std::mutex> lock(mu_);
    if (!through_ && !released_ && keptPieces_ + piece.size() > keepAtMost_) {
      turn_.wait(lock, [&] { return released_ || dropped_; });
    }
    if (dropped_) return;
    if (!through_ && released_) GoThrough();
    if (through_) {
      Target().WritePiece(piece);
    } else {
      kept_.back().text.append(piece);
      keptPieces_ += piece.size();
    }
  }
  void EndEntry() override {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (dropped_) return;
    if (through_) {
      through_ = false;
      Target().EndEntry();
      return;
    }
    open_ = false;
    if (released_) WriteKept();
  }

 private:
  // One entry as the work wrote it, written again the same way.
  struct Entry {
    enum class Kind { Print, Printf, Println, Pieces };
    Kind kind;
    std::string text;  // Printf: the format; Pieces: the pieces joined
    std::vector<base::Arg> args;
  };

  void Add(Entry entry) {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (dropped_) return;
    if (released_) {
      Write(entry);
    } else {
      kept_.push_back(std::move(entry));
    }
  }

  void WriteKept() {
    for (const Entry& e : kept_) Write(e);
    kept_.clear();
    kept_.shrink_to_fit();
    keptPieces_ = 0;
  }

  // The turn came while an entry was being kept: the entries before it go out, then its pieces so
  // far open the entry at the target, and its further pieces follow them there. The bytes are
  // those of the entry written whole.
  void GoThrough() {
    Entry open = std::move(kept_.back());
    kept_.pop_back();
    WriteKept();
    sdk::trace::Printer& to = Target();
    to.BeginEntry();
    to.WritePiece(open.text);
    open_ = false;
    through_ = true;
  }

  void Write(const Entry& e) {
    sdk::trace::Printer& to = Target();
    switch (e.kind) {
      case Entry::Kind::Print: to.Print(e.args); break;
      case Entry::Kind::Printf: to.Printf(e.text, e.args); break;
      case Entry::Kind::Println: to.Println(e.args); break;
      case Entry::Kind::Pieces:
        to.BeginEntry();
        to.WritePiece(e.text);
        to.EndEntry();
        break;
    }
  }

  sdk::trace::Printer& Target() {
    if (!target_) target_ = sdk::trace::NewLogger(setting_);
    return *target_;
  }

  const std::string& setting_;
  const bool enabled_;
  const uint64_t keepAtMost_;
  std::mutex mu_;
  std::condition_variable turn_;  // released_ or dropped_ was set
  bool released_ = false;
  bool dropped_ = false;
  bool open_ = false;        // a kept entry is being written in pieces
  bool through_ = false;     // an entry is being written in pieces straight to the target
  uint64_t keptPieces_ = 0;  // bytes of pieces in kept_
  std::vector<Entry> kept_;
  std::shared_ptr<sdk::trace::Printer> target_;
};

// One file on its way: its trace, and, once its work ended, its report or the exception the work
// ended with.
struct Slot {
  Slot(const std::string& traceSetting, bool traceOn, uint64_t keepAtMost) : trace(traceSetting, traceOn, keepAtMost) {}
  FileTrace trace;
  std::optional<UploadReport> report;
  std::exception_ptr error;
  bool done = false;
};

void Work(const UploadOne& work, const std::string& path, base::http::Client& client, Slot& slot) {
  try {
    slot.report = work(path, client, slot.trace);
  } catch (...) {
    slot.error = std::current_exception();
  }
}

bool TraceOn(std::string_view setting) {
  const std::string lower = base::AsciiLower(setting);
  return !lower.empty() && lower != "false";
}

}  // namespace

void ReportPrinter::Print(const UploadReport& report) {
  if (beforePrint_) beforePrint_();
  switch (report.kind) {
    case UploadReport::Kind::kFailed: ui_.Failed(report.text); break;
    case UploadReport::Kind::kUploaded:
      out_ << report.text << '\n';
      out_.flush();
      ui_.Ok();
      break;
  }
  if (afterPrint_) afterPrint_(report);
}

void UploadInSelectionOrder(const std::vector<std::string>& files, int workers, const UploadOne& work,
                            ReportPrinter& printer, const std::string& traceSetting, base::http::Client& shared,
                            const ClientMaker& makeClient, const UploadBudget& budget) {
  const bool traceOn = TraceOn(traceSetting);
  const size_t count = files.size();
  // Prints the file whose work has ended, or goes on with the exception it ended with.
  auto print = [&](Slot& slot) {
    if (slot.error) std::rethrow_exception(slot.error);
    printer.Print(*slot.report);
  };
  // Each file's turn comes before its work starts: nothing is kept.
  auto oneAtATime = [&] {
    for (size_t i = 0; i < count; ++i) {
      Slot slot(traceSetting, traceOn, budget.keptTracePerFile);
      slot.trace.Release();
      Work(work, files[i], shared, slot);
      print(slot);
    }
  };
  if (workers <= 1 || count <= 1) {
    oneAtATime();
    return;
  }

  // How far ahead of the file being printed the workers may go. Without tracing a finished file
  // waiting for its turn holds only its report, so a slow answer does not stall the others at
  // once; with tracing it holds what it kept of its trace, so the lead stays at the worker count.
  const size_t lead = static_cast<size_t>(workers) * (traceOn ? 1 : 4);

  std::mutex mu;
  std::condition_variable progressed;  // a file started or its work ended
  std::condition_variable room;        // the printed position, the files started or the bytes in flight moved
  size_t next = 0;                     // the next file a worker takes
  size_t started = 0;                  // files whose work was let start, always the first ones
  size_t printed = 0;                  // files printed so far
  uint64_t inFlight = 0;               // the weights of the files started whose work has not ended
  bool stopping = false;
  std::vector<std::unique_ptr<Slot>> slots(count);
  // Whether a file of `weight` may start beside the files in flight: alone always, otherwise
  // within what they leave of the budget.
  auto fits = [&](uint64_t weight) {
    return inFlight == 0 || (inFlight <= budget.bytesInFlight && weight <= budget.bytesInFlight - inFlight);
  };

  auto worker = [&](base::http::Client& client) {
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mu);
        room.wait(lock, [&] { return stopping || next >= count || next < printed + lead; });
        if (stopping || next >= count) return;
        i = next++;
      }
      const uint64_t weight = budget.weigh ? budget.weigh(files[i]) : 0;  // unlocked: it may ask the system
      Slot* slot;
      {
        // In selection order, so that a large file waiting to go alone is not passed by the
        // small ones behind it.
        std::unique_lock<std::mutex> lock(mu);
        room.wait(lock, [&] { return stopping || (started == i && fits(weight)); });
        if (stopping) return;
        ++started;
        inFlight += weight;
        slots[i] = std::make_unique<Slot>(traceSetting, traceOn, budget.keptTracePerFile);
        slot = slots[i].get();
        if (i == printed) slot->trace.Release();  // its turn has come: nothing to keep
      }
      progressed.notify_all();
      room.notify_all();  // the next file may start now
      Work(work, files[i], client, *slot);
      {
        std::lock_guard<std::mutex> lock(mu);
        slot->done = true;
        inFlight -= weight;
      }
      progressed.notify_all();
      room.notify_all();
    }
  };

  std::vector<std::thread> threads;
  std::vector<std::unique_ptr<base::http::Client>> clients;
  for (int w = 0; w < workers; ++w) {
    base::http::Client* client = &shared;
    if (w > 0 && makeClient) {
      clients.push_back(makeClient());
      client = clients.back().get();
    }
    try {
      threads.emplace_back(worker, std::ref(*client));
    } catch (const std::system_error&) {
      break;  // fewer workers than asked: the ones running share the work
    }
  }
  if (threads.empty()) {
    oneAtATime();  // no thread could be started
    return;
  }
  auto stop = [&] {
    {
      std::lock_guard<std::mutex> lock(mu);
      stopping = true;
      // A file whose turn will not come: a work waiting for it goes on, its trace dropped.
      for (auto& s : slots) {
        if (s) s->trace.Drop();
      }
    }
    room.notify_all();
    for (auto& t : threads) t.join();
  };

  try {
    for (size_t i = 0; i < count; ++i) {
      Slot* taken;
      {
        std::unique_lock<std::mutex> lock(mu);
        progressed.wait(lock, [&] { return slots[i] != nullptr; });
        taken = slots[i].get();
      }
      taken->trace.Release();  // outside the lock: it may write what the file kept
      std::unique_ptr<Slot> slot;
      {
        std::unique_lock<std::mutex> lock(mu);
        progressed.wait(lock, [&] { return taken->done; });
        slot = std::move(slots[i]);
      }
      print(*slot);
      {
        std::lock_guard<std::mutex> lock(mu);
        printed = i + 1;
      }
      room.notify_all();
    }
  } catch (...) {
    stop();  // the one-at-a-time run would have ended here; the others stop first
    throw;
  }
  stop();
}

}  // namespace ovra::commands
