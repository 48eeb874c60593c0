#include "plugin/ovra_plugin.h"

#include "plugin/commands/build_record.h"
#include "plugin/commands/deploy_record.h"
#include "plugin/commands/evaluate_gate.h"
#include "plugin/commands/test_record.h"

namespace ovra {

sdk::plugin::PluginMetadata OvraPlugin::GetMetadata() {
  sdk::plugin::PluginMetadata m;
  m.Name = std::string(PluginName);
  m.Version = {0, 1, 4};
  m.MinCliVersion = m.Version;
  m.Namespaces = std::vector<sdk::plugin::Namespace>{{
      .ParentName = "",
      .Name = std::string(PluginName),
      .Aliases = std::nullopt,
      .Description = "Integrate with Ovralyn service",
  }};
  m.Commands = std::vector<sdk::plugin::Command>{
      commands::BuildRecord{}.GetPublishBuildRecordOptions(),
      commands::TestRecord{}.GetPublishTestRecordOptions(),
      commands::DeployRecord{}.GetPublishDeployRecordOptions(),
      commands::EvaluateGate{}.GetEvaluateGateOptions(),
  };
  return m;
}

}  // namespace ovra
