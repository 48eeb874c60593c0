// The plug-in's name, below both the plug-in object and its commands.
#pragma once

#include <string_view>

namespace ovra {

// The plug-in's name: its command namespace, the namespace of every command, the command-line
// application's name and the name of its own configuration directory.
inline constexpr std::string_view PluginName = "ovra";

}  // namespace ovra
