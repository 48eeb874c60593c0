#include "plugin_registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "base/format.h"
#include "base/json.h"
#include "base/path.h"
#include "base/platform/file.h"
#include "child_process.h"
#include "metadata.h"
#include "sdk/configuration/disk_persistor.h"
#include "sdk/configuration/host_paths.h"

namespace nimbra {
namespace {

namespace configuration = sdk::configuration;
using base::json::Value;

constexpr auto kHandshakeLimit = std::chrono::seconds(30);
// 4 << 20 is 4194304 bytes, or 4 MiB.
constexpr size_t kMaxDocument = 4 << 20;

// The record file: {"Plugins": {NAME: {"Location": PATH, "Metadata": DOCUMENT}}}, indented.
struct RegistryData final : configuration::DataInterface {
  // Keyed by plug-in name. The map is sorted, so List returns plug-ins in name order and
  // FindByNamespace searches in that order.
  std::map<std::string, InstalledPlugin> plugins;

  base::Result<std::string> Marshal() override {
    Value all = Value::object();
    for (const auto& [name, p] : plugins) {
      Value entry = Value::object();
      entry["Location"] = p.Location;
      // The encoded text is parsed again so that the metadata is stored as a JSON object and not
      // as a quoted string; Unmarshal hands that object straight to DecodeMetadataValue.
      entry["Metadata"] = base::json::Parse(sdk::plugin::EncodeMetadata(p.Metadata));
      all[name] = std::move(entry);
    }
    Value doc = Value::object();
    doc["Plugins"] = std::move(all);
    return base::json::Write(doc, base::json::Style::Indented);
  }

  // Stops at the first bad entry, so one damaged entry makes the whole record unreadable.
  // `plugins` may then be partly filled and must not be used; LoadRecord returns the error in its
  // place.
  base::Result<> Unmarshal(std::string_view bytes) override {
    Value doc = base::json::Parse(bytes);
    if (doc.is_discarded() || !doc.is_object()) return base::Fail("not a JSON object");
    plugins.clear();
    auto list = doc.find("Plugins");
    if (list == doc.end() || list->is_null()) return {};
    if (!list->is_object()) return base::Fail("Plugins is not an object");
    for (const auto& [name, entry] : list->items()) {
      // The order of the tests matters: a member is looked up only once contains has shown that it
      // is there.
      if (!entry.is_object() || !entry.contains("Location") || !entry["Location"].is_string() ||
          !entry.contains("Metadata"))
        return base::Fail(base::Format("the entry of plug-in %q is incomplete", name));
      auto metadata = DecodeMetadataValue(entry["Metadata"]);
      if (!metadata) return base::Fail(base::Format("plug-in %q: %s", name, metadata.error().text));
      // The name becomes a path below the plug-in directory: nothing else may come in through it.
      if (metadata->Name != name || !IsPluginName(name))
        return base::Fail(base::Format("the entry %q does not hold the plug-in of that name", name));
      plugins[name] = InstalledPlugin{entry["Location"].get<std::string>(), std::move(*metadata)};
    }
    return {};
  }
};

std::string RecordPath() { return base::JoinPath({configuration::PluginRepoDir(), "config.json"}); }

// The record as it is on disk; an absent file reads as no plug-ins and is not created.
base::Result<RegistryData> LoadRecord() {
  RegistryData data;
  configuration::DiskPersistor persistor(RecordPath());
  // Asked before Load, because Load would create what is missing, and merely listing plug-ins
  // should leave no files behind.
  if (!persistor.Exists()) return data;
  if (auto r = persistor.Load(data); !r) return base::Fail("cannot read the plug-in record: " + r.error().text);
  return data;
}

// Writes the complete record, not a change to it. Callers must pass what LoadRecord gave them,
// with their edit applied, or the other plug-ins' entries are lost.
base::Result<> SaveRecord(RegistryData& data) {
  configuration::DiskPersistor persistor(RecordPath());
  // Load creates the directory (0700) when it is missing; Save relies on it.
  if (!persistor.Exists()) {
    // Load fills the object it is given, so a throwaway one is used to keep `data` as the caller
    // prepared it.
    RegistryData empty;
    if (auto r = persistor.Load(empty); !r) return base::Fail("cannot create the plug-in record: " + r.error().text);
  }
  if (auto r = persistor.Save(data); !r) return base::Fail("cannot save the plug-in record: " + r.error().text);
  return {};
}

// Copies the executable at `source` to `target` with mode 0755: staged under a temporary name in
// the target's directory, flushed and renamed over the target, so a plug-in being replaced is
// never seen half-written (and a running copy keeps its old file).
base::Result<> CopyExecutable(const std::string& source, const std::string& target) {
  auto bytes = base::platform::ReadWholeFile(source);
  if (!bytes) return base::Fail("cannot read " + source + ": " + bytes.error().reason);
  auto staged = base::platform::StagedFile::Stage(target, bytes->view(), 0755, base::platform::LinkAtPath::kReplace);
  if (!staged) {
    return base::Fail("cannot write into " + std::filesystem::path(target).parent_path().string() + ": " +
                      staged.error().reason);
  }
  if (auto r = staged->Commit(); !r) return base::Fail("cannot install " + target + ": " + r.error().reason);
  return {};
}

// The directory `dir` with every missing parent, each created with bits 0700 (owner only), as
// the configuration files' directories are; existing directories are kept as they are.
base::Result<> MakeDirs(const std::string& dir) {
  std::error_code ec;
  // Ends the recursion at the first directory that exists. With only /a present, /a/b/c goes up to
  // /a, then creates /a/b and after it /a/b/c.
  if (dir.empty() || std::filesystem::is_directory(dir, ec)) return {};
  std::filesystem::path parent = std::filesystem::path(dir).parent_path();
  // The root is its own parent, and a relative name of one part has an empty parent; both would
  // otherwise recurse without end or without purpose.
  if (!parent.empty() && parent != dir)
    if (auto r = MakeDirs(parent.string()); !r) return r;
  // EEXIST is accepted, because another process may have created the directory since the check
  // above.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return base::Fail("cannot create " + dir + ": " + Errno(errno));
  return {};
}

// The first line of a child's complaint, for a one-line error.
std::string FirstLine(const std::string& text) {
  // Skips leading blank lines and spaces: "\n  error: bad\nmore" gives "error: bad". Text of
  // nothing but white space gives an empty string.
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "";
  size_t end = text.find_first_of("\r\n", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

// Runs the executable with the single argument "SendMetadata" and returns its standard output
// undecoded. An empty answer with status 0 is returned as a success here; Install is the one that
// refuses it.
base::Result<std::string> RunHandshake(const std::string& executable) {
  auto run = RunCaptured({executable, "SendMetadata"}, kHandshakeLimit, kMaxDocument);
  if (!run) return base::Fail(executable + " did not answer the metadata request: " + run.error().text);
  if (run->exitStatus != 0) {
    // The child's first line of complaint goes into brackets after the status; when it wrote none,
    // the brackets are left out.
    std::string why = FirstLine(run->err);
    return base::Fail(base::Format("%s is not a nimbra plug-in: the metadata request ended with status %d%s",
                                   executable, run->exitStatus, why.empty() ? "" : " (" + why + ")"));
  }
  return run->out;
}

// The handshake is passed in as a function, so Install can be driven without starting a real
// process.
PluginRegistry::PluginRegistry(HandshakeFunc handshake) : handshake_(std::move(handshake)) {}

base::Result<std::vector<InstalledPlugin>> PluginRegistry::List() const {
  auto data = LoadRecord();
  if (!data) return std::unexpected(data.error());
  std::vector<InstalledPlugin> out;
  // The moves empty only the copy just loaded; the record on disk is not affected.
  for (auto& [name, p] : data->plugins) out.push_back(std::move(p));
  return out;
}

// An error means the record could not be read; an empty optional means it was read and no
// namespace or alias equals `word`. The first match wins, and Install keeps words from belonging
// to two plug-ins.
base::Result<std::optional<InstalledPlugin>> PluginRegistry::FindByNamespace(const std::string& word) const {
  auto plugins = List();
  if (!plugins) return std::unexpected(plugins.error());
  for (InstalledPlugin& p : *plugins) {
    if (!p.Metadata.Namespaces) continue;
    for (const auto& ns : *p.Metadata.Namespaces) {
      auto words = ns.NameAndAliases();
      if (std::find(words.begin(), words.end(), word) != words.end()) return std::move(p);
    }
  }
  return std::nullopt;
}

base::Result<InstallOutcome> PluginRegistry::Install(const std::string& source) {
  std::error_code ec;
  // status follows symbolic links, so a link to an executable file is accepted and its contents
  // are what gets copied.
  auto status = std::filesystem::status(source, ec);
  if (ec || !std::filesystem::exists(status)) return base::Fail(source + ": no such file");
  if (!std::filesystem::is_regular_file(status)) return base::Fail(source + " is not a file");
  if (::access(source.c_str(), X_OK) != 0) return base::Fail(source + " is not executable");
  // Started by its absolute path, so a bare file name is not looked up in PATH.
  std::string absolute = std::filesystem::absolute(source, ec).string();
  if (ec) return base::Fail("cannot resolve " + source + ": " + ec.message());

  auto document = handshake_(absolute);
  if (!document) return std::unexpected(document.error());
  // Tested before decoding, so a program that ignores the request and ends with status 0 gets a
  // clearer message than a JSON error.
  if (document->empty())
    return base::Fail(source + " is not a nimbra plug-in: it wrote nothing in answer to the metadata request");
  auto metadata = DecodeMetadata(*document);
  if (!metadata)
    return base::Fail(source +
                      " is not a nimbra plug-in: its answer to the metadata request is bad: " + metadata.error().text);
  if (auto ok = CheckMetadata(*metadata); !ok) return base::Fail("cannot install " + source + ": " + ok.error().text);

  auto record = LoadRecord();
  if (!record) return std::unexpected(record.error());
  // A copy, because the metadata is moved into the outcome further down while the name is still
  // needed as the key.
  const std::string name = metadata->Name;
  for (const auto& [otherName, other] : record->plugins) {
    // The plug-in's own earlier entry is skipped: it is about to be replaced, so the new version
    // may keep the same namespace words.
    if (otherName == name || !other.Metadata.Namespaces) continue;
    for (const auto& ns : *other.Metadata.Namespaces)
      for (const std::string& word : ns.NameAndAliases())
        for (const std::string& mine : metadata->Namespaces->front().NameAndAliases())
          if (word == mine)
            return base::Fail(
                base::Format("cannot install %s: namespace %q already belongs to plug-in %q", source, word, otherName));
  }

  InstallOutcome outcome;
  // Read before the entry is overwritten below, which would lose the old version number.
  if (auto it = record->plugins.find(name); it != record->plugins.end()) outcome.replaced = it->second.Metadata.Version;

  const std::string dir = configuration::PluginDir(name);
  if (auto r = MakeDirs(dir); !r) return std::unexpected(r.error());
  const std::string target = base::JoinPath({dir, name});
  // The executable is in place before the record mentions it. If saving the record then fails, the
  // new file stays on disk while the record keeps its earlier state.
  if (auto r = CopyExecutable(absolute, target); !r) return std::unexpected(r.error());

  outcome.plugin = InstalledPlugin{target, std::move(*metadata)};
  record->plugins[name] = outcome.plugin;
  if (auto r = SaveRecord(*record); !r) return std::unexpected(r.error());
  return outcome;
}

base::Result<InstalledPlugin> PluginRegistry::Uninstall(const std::string& name) {
  auto record = LoadRecord();
  if (!record) return std::unexpected(record.error());
  auto it = record->plugins.find(name);
  // The name must already be a key of the record, and Unmarshal accepts only keys that pass
  // IsPluginName. A word such as ".." therefore stops here and does not reach remove_all.
  if (it == record->plugins.end()) return base::Fail(base::Format("plug-in %q is not installed", name));
  // Copied before the erase, which destroys the entry that `it` points to.
  InstalledPlugin removed = it->second;
  record->plugins.erase(it);
  // The record goes first: a plug-in whose files linger is harmless, a record without files is not.
  if (auto r = SaveRecord(*record); !r) return std::unexpected(r.error());
  std::error_code ec;
  // Removes the whole plug-in directory, with anything the plug-in stored there. A directory that
  // is already gone is not an error for remove_all.
  std::filesystem::remove_all(configuration::PluginDir(name), ec);
  if (ec)
    return base::Fail("plug-in " + name + " is uninstalled, but its directory could not be removed: " + ec.message());
  return removed;
}

}  // namespace nimbra
