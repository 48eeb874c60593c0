#include "plugin/commands/host_files.h"

#include <string_view>

#include "base/path.h"
#include "base/platform/file_identity.h"
#include "base/platform/path_text.h"
#include "base/strings.h"
#include "sdk/configuration/host_paths.h"

namespace ovra::commands {
namespace {

// The files that hold tokens, below the configuration directory.
constexpr std::string_view kTokenFiles[] = {"config.json", ".cf/config.json", "plugins/ovra/config.json"};

// `rel` with the platform's preferred separator.
std::string Native(std::string_view rel) {
  std::string out(rel);
  for (char& c : out) {
    if (c == '/') c = base::platform::PreferredPathSeparator();
  }
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  return base::platform::FileNamesIgnoreCase() ? base::AsciiEqualFold(a, b) : a == b;
}

// The most entries the search for the host's files looks at: a directory that holds more (a
// plug-in folder full of files) is covered beyond it by the name check alone.
constexpr size_t kMostEntries = 4096;
// How deep below .cf and plugins the search goes.
constexpr int kDeepest = 8;

std::string Child(const std::string& dir, const std::string& name) {
  std::string out = dir;
  if (!base::platform::IsPathSeparator(out.back())) out += base::platform::PreferredPathSeparator();
  return out + name;
}

}  // namespace

HostFiles HostFiles::Find() { return In(sdk::configuration::ConfigDir()); }

HostFiles HostFiles::In(const std::string& configDir) {
  HostFiles h;
  auto dir = base::platform::ResolveFile(configDir);
  if (!dir) return h;  // no directory: nothing can resolve into it
  h.dir_ = dir->path;
  // A root keeps its separator ("/", "C:\").
  while (h.dir_.size() > base::platform::PathRootLength(h.dir_) && base::platform::IsPathSeparator(h.dir_.back()))
    h.dir_.pop_back();
  h.given_ = configDir;
  for (std::string_view rel : kTokenFiles) {
    std::string file = h.dir_;
    if (!base::platform::IsPathSeparator(file.back())) file += base::platform::PreferredPathSeparator();
    file += Native(rel);
    if (base::platform::ResolveFile(file)) h.tokenFiles_.push_back(file);
  }
  // The host's files as they are now, by identity: config.json and the hidden entries directly in
  // the directory, everything below .cf and plugins. Each is taken only when the name check owns
  // it, so a link in the directory that points elsewhere adds nothing.
  size_t seen = 0;
  auto take = [&](const std::string& path) {
    auto owner = h.Owner(path);
    if (!owner) return;
    if (auto real = base::platform::ResolveFile(path)) h.known_.emplace_back(real->identity(), *owner);
  };
  auto below = [&](auto& self, const std::string& dir, int depth) -> void {
    auto names = base::platform::ListDirectory(dir);
    if (!names) return;
    for (const std::string& name : *names) {
      if (++seen > kMostEntries) return;
      const std::string path = Child(dir, name);
      auto info = base::platform::LinkStat(path);
      if (info && info->type == base::platform::FileType::kDirectory) {
        if (depth < kDeepest) self(self, path, depth + 1);
      } else {
        take(path);
      }
    }
  };
  if (auto names = base::platform::ListDirectory(h.dir_)) {
    for (const std::string& name : *names) {
      if (++seen > kMostEntries) break;
      const std::string path = Child(h.dir_, name);
      if (SameName(name, ".cf") || SameName(name, "plugins")) {
        auto info = base::platform::LinkStat(path);
        if (info && info->type == base::platform::FileType::kDirectory) {
          below(below, path, 1);
          continue;
        }
      }
      take(path);
    }
  }
  return h;
}

std::optional<std::string> HostFiles::Owner(const std::string& path) const {
  if (dir_.empty()) return std::nullopt;
  auto real = base::platform::ResolveFile(path);
  if (!real) return std::nullopt;
  // Both paths are the system's own spelling of their file, so a file inside the directory
  // starts with the directory's path exactly.
  std::string_view rel;
  const size_t prefix = base::platform::IsPathSeparator(dir_.back()) ? dir_.size() : dir_.size() + 1;
  if (real->path.size() > prefix && real->path.starts_with(dir_) &&
      base::platform::IsPathSeparator(real->path[prefix - 1])) {
    rel = std::string_view(real->path).substr(prefix);
  }
  // Where the system's spelling may not be the user's, a file is named below the directory as it
  // was given, written as every path built from it is.
  auto named = [&](std::string_view inside) {
    return base::platform::NameBelowTheGivenDirectory() ? base::JoinPath({given_, inside}) : real->path;
  };
  if (!rel.empty()) {
    size_t cut = 0;
    while (cut < rel.size() && !base::platform::IsPathSeparator(rel[cut])) ++cut;
    const std::string_view first = rel.substr(0, cut);
    const bool directlyInside = cut == rel.size();
    if ((directlyInside && (SameName(first, "config.json") || first.starts_with('.'))) || SameName(first, ".cf") ||
        SameName(first, "plugins")) {
      return named(rel);
    }
  }
  for (const std::string& file : tokenFiles_) {
    auto token = base::platform::ResolveFile(file);
    if (token && token->SameFileAs(*real)) return rel.empty() ? real->path : named(rel);
  }
  return std::nullopt;
}

std::optional<std::string> HostFiles::KnownAs(const base::platform::FileIdentity& opened, bool tokenFilesNow) const {
  for (const auto& [identity, name] : known_) {
    if (identity == opened) return name;
  }
  if (!tokenFilesNow) return std::nullopt;
  for (const std::string& file : tokenFiles_) {
    auto token = base::platform::ResolveFile(file);
    if (token && token->identity() == opened) return Owner(file).value_or(token->path);
  }
  return std::nullopt;
}

std::optional<std::string> HostFiles::Owner(const std::string& path, const base::platform::FileIdentity& opened) const {
  if (dir_.empty()) return std::nullopt;
  auto real = base::platform::ResolveFile(path);
  if (real && real->identity() == opened) {
    // The name still names the file opened: checked and named as Owner does, and a hard link
    // elsewhere of any of the host's files (not only of a token file) by its own path.
    if (auto owner = Owner(path)) return owner;
    if (KnownAs(opened, false)) return real->path;  // Owner compared the token files already
    return std::nullopt;
  }
  // The name has moved on since the open: the file opened is known by its identity only. One that
  // is none of the host's is still refused when the name now points at one of them.
  if (auto owner = KnownAs(opened, true)) return owner;
  return Owner(path);
}

}  // namespace ovra::commands
