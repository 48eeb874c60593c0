// The publishtestrecord command: its flag table and its work.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "base/http/client.h"
#include "base/result.h"
#include "base/rfc3339.h"
#include "plugin/commands/command.h"
#include "plugin/ovra/context.h"
#include "plugin/ovra/env_reader.h"
#include "plugin/ovra/progress.h"
#include "plugin/ovra/sonarqube.h"
#include "sdk/cli/app.h"
#include "sdk/terminal/ui.h"

namespace ovra::commands {

// The flags of publishtestrecord, in the order the help page and the handshake list them.
std::vector<sdk::cli::Flag> TestRecordFlags();

// Performs the command (a RunFunc): the required-flag check, then PublishTestRecords with the
// standard UI and output.
base::Result<> RunTestRecord(sdk::cli::FlagView& flags, Context& context);

// What the command's work touches besides the file system, replaceable in tests.
struct TestRecordDeps {
  sdk::terminal::UI* ui = nullptr;       // FAILED blocks and OK; required
  std::ostream* out = nullptr;           // the plain success lines; required
  base::http::Client* client = nullptr;  // null: the process-wide client
  ProgressLine* progress = nullptr;      // the run's progress line; null: none shown
  // The SonarQube collection; empty: GetSonarqubeData.
  std::function<base::Result<SonarqubeData>(const sdk::cli::FlagView&, const Context&)> sonarqube;
  base::rfc3339::Clock clock = base::rfc3339::SystemNow;
  // Uploads kept in flight (OVRA_UPLOAD_CONCURRENCY); above 1 the files are worked on by that many
  // threads, `client` (when given) shared by all of them, and printed in selection order.
  int concurrency = 1;
  // The largest result file read (OVRA_MAX_RESULT_FILE_BYTES); a larger one is reported, not sent.
  uint64_t maxFileBytes = UINT64_MAX;
};

// The command's work after the required-flag check: stores the application name and build number
// in `context`, selects the files (or runs the SonarQube collection) and uploads each file as one
// record, reporting each failure and going on with the next file. A selected directory stands for
// the regular files directly inside it with an accepted extension, in byte order of their names.
// Always returns no error.
base::Result<> PublishTestRecords(sdk::cli::FlagView& flags, Context& context, const TestRecordDeps& deps);

}  // namespace ovra::commands
