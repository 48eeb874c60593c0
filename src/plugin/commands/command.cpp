#include "plugin/commands/command.h"

#include "plugin/ovra/environment.h"
#include "plugin/ovra/run_report.h"
#include "sdk/trace/logger.h"

namespace ovra::commands {

base::Result<std::unique_ptr<sdk::terminal::UI>> StartCommand(std::string_view name,
                                                              const std::vector<std::string>& required,
                                                              const sdk::cli::FlagView& flags, const Context& context) {
  sdk::trace::Logger() = sdk::trace::NewLogger(context.ContextTrace);
  sdk::trace::Logger()->Println(std::string(name) + " called");
  // Created before the flags are checked because a missing one is reported through it; on success
  // ownership passes to the caller.
  auto ui = sdk::terminal::NewStdUI();
  if (auto ok = ValidateArgs(required, flags); !ok) {
    ui->Failed("%s", {ok.error().text});
    return std::unexpected(ok.error());
  }
  return ui;
}

void ReportRecordEnded(Context& context, std::string kind, std::string outcome, std::optional<int> status,
                       bool failed) {
  if (!context.Report) return;
  ReportRecord record;
  record.kind = std::move(kind);
  record.outcome = std::move(outcome);
  record.httpStatus = status;
  if (failed) record.message = sdk::terminal::LatestFailedReport();
  context.Report->Add(std::move(record));
}

}  // namespace ovra::commands
