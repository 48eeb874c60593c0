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
#include "plugin/commands/ordered_trace.h"

namespace ovra::commands {
namespace {

// One file on its way: its trace, and, once its work ended, its report or the exception the work
// ended with.
struct Slot {
  Slot(const std::string& traceSetting, bool traceOn, uint64_t keepAtMost) : trace(traceSetting, traceOn, keepAtMost) {}
  OrderedTrace trace;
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
