// The publishtestrecord command: its parser definition, its metadata entry for the host, and its work.
#pragma once

#include "base/result.h"
#include "plugin/ovra/context.h"
#include "sdk/cli/app.h"
#include "sdk/plugin/plugin.h"

namespace ovra::commands {

class TestRecord {
 public:
  // Performs the command with the parsed flags and the run's context. Returns an error only when
  // a required flag is missing (after reporting it); other failures are reported by the command
  // itself and end in success.
  base::Result<> Run(sdk::cli::FlagView& flags, Context& context) const;

  // The parser definition; its action runs this command with `context`, which must outlive it.
  sdk::cli::Command GetPublishTestRecordCliCommand(Context& context) const;
  // The command's entry in the host handshake.
  sdk::plugin::Command GetPublishTestRecordOptions() const;
};

}  // namespace ovra::commands
