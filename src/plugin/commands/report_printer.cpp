#include "plugin/commands/report_printer.h"

namespace ovra::commands {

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

}  // namespace ovra::commands
