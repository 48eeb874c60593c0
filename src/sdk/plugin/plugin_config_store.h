// The settings store over its file: the implementation of PluginConfig that the plug-in context
// hands out, kept in memory and saved whole through a Persistor after every change.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "sdk/configuration/disk_persistor.h"
#include "sdk/plugin/plugin_config.h"

namespace sdk::plugin {

// Receives a failed first load of the settings file. The store cannot be used after that, so the
// process's handler ends the run.
using LoadErrorHandler = std::function<void(const base::Error&)>;

class pluginConfig final : public PluginConfig {
 public:
  // Nothing is read here; the file is loaded (or created holding {}) on first use.
  pluginConfig(std::unique_ptr<configuration::Persistor> persistor, LoadErrorHandler onLoadError);

  base::Result<> Erase(const std::string& key) override;
  bool Exists(const std::string& key) override;
  std::optional<base::json::Value> Get(const std::string& key) override;
  Typed<bool> GetBool(const std::string& key) override;
  Typed<bool> GetBoolWithDefault(const std::string& key, bool def) override;
  Typed<double> GetFloat(const std::string& key) override;
  Typed<std::vector<double>> GetFloatSlice(const std::string& key) override;
  Typed<double> GetFloatWithDefault(const std::string& key, double def) override;
  Typed<int> GetInt(const std::string& key) override;
  Typed<std::vector<int>> GetIntSlice(const std::string& key) override;
  Typed<int> GetIntWithDefault(const std::string& key, int def) override;
  Typed<std::string> GetString(const std::string& key) override;
  Typed<StringMap> GetStringMap(const std::string& key) override;
  Typed<std::map<std::string, std::string>> GetStringMapString(const std::string& key) override;
  Typed<std::vector<std::string>> GetStringSlice(const std::string& key) override;
  Typed<std::string> GetStringWithDefault(const std::string& key, const std::string& def) override;
  base::json::Value GetWithDefault(const std::string& key, const base::json::Value& def) override;
  base::Result<> Set(const std::string& key, const base::json::Value& value) override;

  // The settings map as a storable record: one JSON object, members in key order, indented.
  struct Settings final : configuration::DataInterface {
    StringMap pd;
    base::Result<std::string> Marshal() override;
    base::Result<> Unmarshal(std::string_view bytes) override;
  };

 private:
  void ensureLoaded();
  base::Result<> save();

  std::once_flag initOnce;
  std::shared_mutex lock;
  Settings data;
  std::unique_ptr<configuration::Persistor> persistor;
  LoadErrorHandler onLoadError;
};

}  // namespace sdk::plugin
