// The plug-in context over given configuration objects, as InitPluginContext builds it over the
// host's files.
#pragma once

#include <memory>
#include <string>

#include "sdk/configuration/core_config/read_writer.h"
#include "sdk/plugin/plugin_config_store.h"
#include "sdk/plugin/plugin_context.h"

namespace sdk::plugin {

// The context over `readWriter` with the settings store at <pluginPath>/config.json.
// `onSettingsLoadError` receives a failed first load of that store.
std::unique_ptr<PluginContext> createPluginContext(const std::string& pluginPath,
                                                   std::unique_ptr<core_config::ReadWriter> readWriter,
                                                   LoadErrorHandler onSettingsLoadError);

}  // namespace sdk::plugin
