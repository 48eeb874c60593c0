// End-to-end runs of build/ovra against the stand-in: a logged-in host configuration in a temporary
// directory, the three brokers pointed at the stand-in, and a toolchain in the environment.
//
//   auto started = support::OvraRun::Start();        // stand-in accepting only kTestToken
//   ASSERT_TRUE(started) << started.error().text;
//   support::OvraRun& ovra = **started;
//   support::RunResult r = ovra.Run({"publishbuildrecord", "--branch", "main"},
//                                   {{"TOOLCHAIN_ID", std::nullopt}});   // nullopt removes
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "support/files.h"
#include "support/http_test_server.h"  // ClosedPortURL
#include "support/process.h"
#include "support/standin.h"

namespace support {

// The access token of the test configuration ("<type> <token>", as the host stores it).
inline constexpr const char* kTestToken = "Bearer e2e-S3CRET-token-7f3a";
// The secret part alone: it must never appear in any output or trace.
inline constexpr const char* kTestTokenSecret = "e2e-S3CRET-token-7f3a";
inline constexpr const char* kTestToolchain = "tc-1";

// Environment changes of one run: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

class OvraRun {
 public:
  // Starts the stand-in with `standinArgs` plus --token kTestToken and writes a logged-in
  // configuration.
  static base::Result<std::unique_ptr<OvraRun>> Start(std::vector<std::string> standinArgs = {});

  StandIn& standin() const { return *standin_; }
  const TempDir& dir() const { return dir_; }

  // Rewrites config.json with `token` as the stored IAM token ("" is logged out).
  void WriteConfig(const std::string& token) const;

  // MinimalEnv with NIMBRA_CONFIG_HOME, OVRA_BROKER_URL_DEV/_STAGING/_PROD at the stand-in and
  // TOOLCHAIN_ID, then `changes`.
  std::map<std::string, std::string> Env(const EnvChanges& changes = {}) const;

  // Runs the plug-in (PluginCommand) with `args` in the configuration directory.
  RunResult Run(const std::vector<std::string>& args, const EnvChanges& changes = {}) const;

 private:
  OvraRun() = default;
  TempDir dir_;
  std::unique_ptr<StandIn> standin_;
};

// The command that starts the plug-in under test: build/ovra, or the words of OVRA_E2E_PLUGIN
// when set (split at blanks), e.g. "/usr/lib/wine/wine64 /src/build-windows/ovra.exe" to run the
// Windows build under wine. The WINE* variables of the test process then reach the run too.
// Otherwise the words of OVRA_E2E_NATIVE_PLUGIN when set: this platform's program started another
// way (scripts/test-static: the static program under scripts/bare-host), which the tests expect
// to behave as build/ovra does.
std::vector<std::string> PluginCommand();
// Whether PluginCommand is another platform's build under its runner (OVRA_E2E_PLUGIN is set).
bool PluginUnderRunner();
// Whether PluginCommand runs a Windows build (its program ends in ".exe").
bool PluginIsWindows();
// Adds the runner's own settings (the WINE* variables of the test process) to the environment
// of a run of PluginCommand; nothing when the plug-in is build/ovra.
void AddRunnerEnv(std::map<std::string, std::string>& env);

}  // namespace support
