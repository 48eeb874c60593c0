// Where the host keeps its files. Every location is computed afresh from the current environment
// and file system on each call; nothing is cached, so a changed variable takes effect at once.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace sdk::configuration {

// Lexical clean-up of a path: doubled separators, "." elements and trailing separators disappear
// and "name/.." pairs are resolved; an empty path becomes ".". Separators are "/", and on Windows
// "\" as well; there the result is written with the first separator the path uses (the one the
// user typed), "\" when it has none, and a drive ("C:\") is a root.
std::string CleanPath(std::string_view path);
// Joins the non-empty elements with the separator the first of them to have one uses (else "/",
// "\" on Windows) and cleans the result; empty when every element is empty.
std::string JoinPath(std::initializer_list<std::string_view> elements);

// True when the file system reports an entry (file or directory) at `path`; false when it reports
// none or the query fails for any other reason.
bool FileExists(const std::string& path);

// The user's home directory. "HOMEDRIVE" + "HOMEPATH" (plain concatenation) when that is not
// empty, else "USERPROFILE"; on a system where none of these is set, $HOME, then the password
// database. May be empty.
std::string UserHomeDir();

// "NIMBRA_CONFIG_HOME" unchanged when set; else <home>/.nimbra when it exists; else
// <home>/.zephlo, existing or not. <home> is "NIMBRA_HOME" (or its older name) when set.
std::string ConfigDir();
std::string ConfigFilePath();            // ConfigDir()/config.json: the main file
std::string PluginRepoDir();             // ConfigDir()/plugins
std::string PluginDir(std::string_view pluginName);  // ConfigDir()/plugins/<name>
std::string CFHome();                    // the same as ConfigDir()
std::string CFConfigDir();               // CFHome()/.cf
std::string CFConfigFilePath();          // CFConfigDir()/config.json: the Cloud Foundry file

}  // namespace sdk::configuration
