// The run context: everything the four commands share during one command run. The run driver
// creates it empty and fills it step by step; commands, discovery, the request function and the
// SonarQube collector receive it by reference. Nothing in it is saved.
#pragma once

#include <ostream>
#include <string>

namespace ovra {

class RetryPolicy;
class RunReport;

struct Context {
  std::string ToolchainID;
  std::string LyrabrokerURL;
  std::string DlmsURL;
  std::string GateserviceURL;
  std::string SonarqubeServerURL;  // reserved; the SonarQube address comes from the report-task file
  std::string IamToken;            // the Authorization value of service requests ("Bearer ...")
  std::string CfAPIURL;
  std::string ControlCenterURL;
  std::string EnvID;
  std::string LogicalAppName;
  std::string BuildNumber;
  std::string ContextTrace;
  // How requests are sent again on a bad network day (plugin/ovra/retry.h); null: each once.
  RetryPolicy* Retry = nullptr;
  // OVRA_DRY_RUN: everything runs but no POST is sent; each command says what it would send.
  bool DryRun = false;
  // The run's report (OVRA_REPORT_FILE), which the commands add their records to; null: none.
  RunReport* Report = nullptr;

  // Stores "dev" or "staging" when the lower-cased text is exactly that, "prod" otherwise.
  void SetEnv(std::string_view env);
  const std::string& GetEnv() const { return environment; }
  // Diagnostic dump of the toolchain, application, build and environment, one line each.
  void Print(std::ostream& out) const;

 private:
  std::string environment;
};

}  // namespace ovra
