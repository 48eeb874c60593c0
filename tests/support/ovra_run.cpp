#include "support/ovra_run.h"

#include <unistd.h>

#include "support/local_server.h"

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
  for (const auto& [name, value] : changes) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  return env;
}

RunResult OvraRun::Run(const std::vector<std::string>& args, const EnvChanges& changes) const {
  RunOptions options;
  options.argv = {BuildPath("ovra")};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = Env(changes);
  options.cwd = dir_.path();
  return support::Run(options);
}

std::string ClosedPortURL() {
  int port = 0;
  ::close(detail::ListenOnLoopback(port));  // the port is free again, and nothing listens on it
  return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace support
