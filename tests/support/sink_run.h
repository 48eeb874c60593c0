// A run of the plug-in against a RecordSink (support/record_sink.h): a temporary working
// directory with a logged-in host configuration, and the run's options with the sink as the
// production broker.
//
//   support::SinkRun at;
//   at.dir.Write("r/a.xml", "<testsuite/>");
//   support::RecordSink sink;
//   support::RunOptions o = at.Options(sink, {"publishtestrecord", "-F", "r/*", ...});
//   support::RunResult r = support::Run(o);
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/ovra_run.h"
#include "support/process.h"
#include "support/record_sink.h"

namespace support {

struct SinkRun {
  TempDir dir;  // the working directory; the host configuration is in dir/config

  SinkRun() { dir.Write("config/config.json", R"({"IAMToken":"Bearer e2e-token"})"); }

  // The plug-in (PluginCommand) with `args`, in `dir`, its environment MinimalEnv with the host
  // configuration, the sink as OVRA_BROKER_URL_PROD, TOOLCHAIN_ID tc-1, then `extra`, and what
  // its runner needs.
  RunOptions Options(const RecordSink& sink, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& extra = {}) const {
    RunOptions run;
    run.argv = PluginCommand();
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    std::map<std::string, std::string> vars = {
        {"NIMBRA_CONFIG_HOME", dir.str("config")}, {"OVRA_BROKER_URL_PROD", sink.BaseURL()}, {"TOOLCHAIN_ID", "tc-1"}};
    for (const auto& [k, v] : extra) vars[k] = v;
    run.env = MinimalEnv(vars);
    AddRunnerEnv(run.env);
    run.cwd = dir.path();
    return run;
  }
};

}  // namespace support
