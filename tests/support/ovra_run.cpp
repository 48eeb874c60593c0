#include "support/ovra_run.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string_view>

namespace support {

base::Result<std::unique_ptr<OvraRun>> OvraRun::Start(std::vector<std::string> standinArgs) {
  standinArgs.push_back("--token");
  standinArgs.push_back(kTestToken);
  auto standin = StandIn::Start(standinArgs);
  if (!standin) return std::unexpected(standin.error());
  std::unique_ptr<OvraRun> run(new OvraRun());
  run->standin_ = std::move(*standin);
  run->WriteConfig(kTestToken);
  return run;
}

void OvraRun::WriteConfig(const std::string& token) const {
  dir_.Write("config.json", base::json::Write(base::json::Value{{"IAMToken", token}}));
}

std::map<std::string, std::string> OvraRun::Env(const EnvChanges& changes) const {
  std::string broker = standin_->BaseURL();
  auto env = MinimalEnv({{"NIMBRA_CONFIG_HOME", dir_.path()},
                         {"OVRA_BROKER_URL_DEV", broker},
                         {"OVRA_BROKER_URL_STAGING", broker},
                         {"OVRA_BROKER_URL_PROD", broker},
                         {"TOOLCHAIN_ID", kTestToolchain}});
  // Changes come last, so they can replace or remove even the variables set above.
  for (const auto& [name, value] : changes) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  return env;
}

std::vector<std::string> PluginCommand() {
  const char* command = std::getenv("OVRA_E2E_PLUGIN");
  // An empty variable counts as unset, here and in the next step.
  if (!command || !*command) command = std::getenv("OVRA_E2E_NATIVE_PLUGIN");
  if (!command || !*command) return {BuildPath("ovra")};
  std::vector<std::string> words;
  std::istringstream in(command);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

bool PluginUnderRunner() {
  const char* command = std::getenv("OVRA_E2E_PLUGIN");
  return command && *command;
}

bool PluginIsWindows() {
  std::vector<std::string> command = PluginCommand();
  // The program is taken to be the last word, so "wine64 /x/ovra.exe" counts as Windows although
  // its first word is the runner.
  return !command.empty() && command.back().ends_with(".exe");
}

void AddRunnerEnv(std::map<std::string, std::string>& env) {
  if (!PluginUnderRunner()) return;
  // The runner of another platform's build (wine) needs its own settings; the plug-in under it
  // sees them too, and ignores them.
  for (char** e = environ; *e; ++e) {
    std::string_view var(*e);
    if (!var.starts_with("WINE")) continue;
    size_t eq = var.find('=');
    // Splits at the first '=', so "WINEA=b=c" gives WINEA the value "b=c". emplace keeps a value
    // the run has already set.
    if (eq != std::string_view::npos) env.emplace(var.substr(0, eq), var.substr(eq + 1));
  }
}

RunResult OvraRun::Run(const std::vector<std::string>& args, const EnvChanges& changes) const {
  RunOptions options;
  options.argv = PluginCommand();
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = Env(changes);
  AddRunnerEnv(options.env);
  options.cwd = dir_.path();
  return support::Run(options);
}

}  // namespace support
