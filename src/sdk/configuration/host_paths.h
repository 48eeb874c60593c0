// Where the host keeps its files. Every location is computed afresh from the current environment
// and file system on each call; nothing is cached, so a changed variable takes effect at once.
#pragma once

#include <string>
#include <string_view>

namespace sdk::configuration {

// The user's home directory. "HOMEDRIVE" + "HOMEPATH" (plain concatenation) when that is not
// empty, else "USERPROFILE"; on a system where none of these is set, $HOME, then the password
// database. May be empty.
std::string UserHomeDir();

// "NIMBRA_CONFIG_HOME" unchanged when set; else <home>/.nimbra when it exists; else
// <home>/.zephlo, existing or not. <home> is "NIMBRA_HOME" (or its older name) when set.
std::string ConfigDir();
std::string ConfigFilePath();                        // ConfigDir()/config.json: the main file
std::string PluginRepoDir();                         // ConfigDir()/plugins
std::string PluginDir(std::string_view pluginName);  // ConfigDir()/plugins/<name>
std::string CFHome();                                // the same as ConfigDir()
std::string CFConfigDir();                           // CFHome()/.cf
std::string CFConfigFilePath();                      // CFConfigDir()/config.json: the Cloud Foundry file

}  // namespace sdk::configuration
