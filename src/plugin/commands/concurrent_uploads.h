// Uploads of publishtestrecord with several requests in flight (OVRA_UPLOAD_CONCURRENCY), printed
// exactly as one-at-a-time uploads print them.
//
// Each file is worked on by one of N workers, each with its own transport client (so its own
// kept-alive connection); what the work prints (FAILED blocks, OK, the success line, the trace
// blocks) is recorded per file and replayed by the calling thread in selection order, through the
// same UI, stream and trace setting as a sequential run, so the bytes are the same. Workers take a
// file only while it is at most a few places ahead of the file being printed, so the files read
// but not yet sent stay at about N.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/http/client.h"
#include "base/result.h"
#include "plugin/ovra/env_reader.h"
#include "sdk/terminal/ui.h"
#include "sdk/trace/logger.h"

namespace ovra::commands {

inline constexpr const char* kUploadConcurrencyVariable = "OVRA_UPLOAD_CONCURRENCY";
inline constexpr int kMaxUploadConcurrency = 16;

// The number of uploads publishtestrecord keeps in flight: 1 when OVRA_UPLOAD_CONCURRENCY is
// undefined or empty, else its value, which must be a decimal number from 1 to 16 (digits only).
// The error text names the variable, the accepted range and the value found.
base::Result<int> UploadConcurrency(const EnvReader& env = base::GetEnv);

// The work on one file: everything it prints goes to `ui`, `out` and `trace` (null: the
// process-wide printer, replaced for each request), its request goes through `client`. Called
// from worker threads, several at once, always with a `trace`: it may only read shared state.
using UploadOne = std::function<void(const std::string& path, sdk::terminal::UI& ui, std::ostream& out,
                                     base::http::Client& client, sdk::trace::Printer* trace)>;

// A transport client for one worker.
using ClientMaker = std::function<std::unique_ptr<base::http::Client>()>;

// Runs `work` over `files` with up to `workers` files in flight and prints each file's output on
// `ui` and `out` in the order of `files`. A file's trace goes, at its turn, to a printer made
// from `traceSetting` (sdk::trace::NewLogger), which also becomes the process-wide printer, as
// each request of a sequential run does. Worker i uses `shared` for i == 0 and `makeClient()`
// otherwise; when `makeClient` is empty every worker uses `shared`, which must then be safe to call
// from several threads. `beforePrint`, when given, runs before each file's output is printed (it
// clears a progress line).
void UploadInSelectionOrder(const std::vector<std::string>& files, int workers, const UploadOne& work,
                            sdk::terminal::UI& ui, std::ostream& out, const std::string& traceSetting,
                            base::http::Client& shared, const ClientMaker& makeClient,
                            const std::function<void()>& beforePrint = {});

}  // namespace ovra::commands
