// The records the host's configuration files hold and the plug-in context hands out by value
// (account, region, resource group, Cloud Foundry organisation and space, plug-in repository),
// and the type of the handler that receives the files' load and save failures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"

namespace sdk::configuration::core_config {

// Receives load and save failures of a configuration file. Called with the object's lock held:
// it must not call back into the same object.
using ErrorHandler = std::function<void(const base::Error&)>;

// The targeted account of the main file; all empty when none is targeted.
struct Account {
  std::string GUID;
  std::string Name;
  std::string Owner;
  bool operator==(const Account&) const = default;
};

struct ResourceGroup {
  std::string GUID;
  std::string Name;
  std::string State;
  bool Default = false;
  std::string QuotaID;
  bool operator==(const ResourceGroup&) const = default;
};

struct PluginRepo {
  std::string Name;
  std::string URL;
  bool operator==(const PluginRepo&) const = default;
};

// In the file a region is spread over RegionID, Region and RegionType.
struct Region {
  std::string ID;
  std::string Name;
  std::string Type;
  bool operator==(const Region&) const = default;
};

// The Cloud Foundry file's organisation and space; all empty when none is targeted.
// Members carry their own JSON names; "guid" is left out when empty.
struct QuotaFields {
  std::string GUID;                      // "guid"
  std::string Name;                      // "name"
  int64_t MemoryLimitInMB = 0;           // "memory_limit"
  int64_t InstanceMemoryLimitInMB = 0;   // "instance_memory_limit"
  int32_t RoutesLimit = 0;               // "total_routes"
  int32_t ServicesLimit = 0;             // "total_services"
  bool NonBasicServicesAllowed = false;  // "non_basic_services_allowed"
  int32_t AppInstanceLimit = 0;          // "app_instance_limit"
  bool operator==(const QuotaFields&) const = default;
};

struct OrganizationFields {
  std::string GUID;
  std::string Name;
  QuotaFields QuotaDefinition;
  bool operator==(const OrganizationFields&) const = default;
};

struct SpaceFields {
  std::string GUID;
  std::string Name;
  bool AllowSSH = false;
  bool operator==(const SpaceFields&) const = default;
};

}  // namespace sdk::configuration::core_config
