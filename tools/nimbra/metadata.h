// The host side of the handshake: reading a plug-in's metadata document back into the SDK's
// records, and the checks a plug-in must pass before the host lets it in.
#pragma once

#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "sdk/plugin/plugin.h"

namespace nimbra {

// This host's own version, compared with a plug-in's MinCliVersion.
inline constexpr sdk::plugin::VersionType kHostVersion{0, 2, 0};

// Names the host keeps for itself; no plug-in namespace may take one.
inline constexpr std::string_view kReservedNames[] = {"plugin", "login", "logout", "config", "help", "version"};

// The handshake document (the JSON form of sdk::plugin::ToJson) as records. Every member of a
// known record must have its JSON type (lists may be null); unknown members are ignored, so a
// newer SDK's additions do not lock its plug-ins out. Errors name the member at fault.
base::Result<sdk::plugin::PluginMetadata> DecodeMetadata(std::string_view document);
base::Result<sdk::plugin::PluginMetadata> DecodeMetadataValue(const base::json::Value& document);

// What the host needs of a plug-in it installs:
//   - a name usable as a directory name (letters, digits, ".", "_", "-"; not starting with ".");
//   - exactly one namespace, top-level; its name and aliases command words, none in kReservedNames;
//   - at least one command; every command in that namespace, with a name; no name or alias
//     given to two commands;
//   - an SDK version that is set and not newer than this host's SDK, and a MinCliVersion not
//     newer than kHostVersion.
// Returns the first problem found, as a sentence naming the plug-in.
base::Result<> CheckMetadata(const sdk::plugin::PluginMetadata& metadata);

// Letters, digits, ".", "_" and "-", starting with a letter or digit, at most 64 bytes, and not
// "config.json": safe as a directory name beside the record file.
bool IsPluginName(std::string_view name);

// -1, 0 or 1 as `a` is older than, the same as or newer than `b`.
int CompareVersions(const sdk::plugin::VersionType& a, const sdk::plugin::VersionType& b);

}  // namespace nimbra
