/*
 * Assembles the command line, environment and working directory of a nimbra run, then hands them
 * to the general process runner with the input text.
 */
#include "support/nimbra_home.h"

#include <utility>

namespace support {

RunOptions NimbraHome::NimbraRun(std::vector<std::string> args, std::map<std::string, std::string> extraEnv,
                                 std::vector<std::string> prefix) const {
  RunOptions run;
  run.argv = std::move(prefix);
  run.argv.push_back(BuildPath("nimbra"));
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  // emplace leaves an existing key alone, so a NIMBRA_CONFIG_HOME given by the caller wins over
  // the default directory.
  extraEnv.emplace("NIMBRA_CONFIG_HOME", ConfigDir().string());
  run.env = MinimalEnv(extraEnv);
  run.cwd = dir.str();
  return run;
}

RunResult NimbraHome::Nimbra(std::vector<std::string> args, std::map<std::string, std::string> extraEnv,
                             std::string stdinText) const {
  RunOptions run = NimbraRun(std::move(args), std::move(extraEnv));
  run.stdinText = std::move(stdinText);
  return Run(run);
}

}  // namespace support
