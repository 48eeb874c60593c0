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
    if (c == '/') c = base::PreferredPathSeparator();
  }
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  return base::FileNamesIgnoreCase() ? base::AsciiEqualFold(a, b) : a == b;
}

}  // namespace

HostFiles HostFiles::Find() { return In(sdk::configuration::ConfigDir()); }

HostFiles HostFiles::In(const std::string& configDir) {
  HostFiles h;
  auto dir = base::ResolveFile(configDir);
  if (!dir) return h;  // no directory: nothing can resolve into it
  h.dir_ = dir->path;
  // A root keeps its separator ("/", "C:\").
  while (h.dir_.size() > base::PathRootLength(h.dir_) && base::IsPathSeparator(h.dir_.back())) h.dir_.pop_back();
  h.given_ = configDir;
  for (std::string_view rel : kTokenFiles) {
    std::string file = h.dir_;
    if (!base::IsPathSeparator(file.back())) file += base::PreferredPathSeparator();
    file += Native(rel);
    if (base::ResolveFile(file)) h.tokenFiles_.push_back(file);
  }
  return h;
}

std::optional<std::string> HostFiles::Owner(const std::string& path) const {
  if (dir_.empty()) return std::nullopt;
  auto real = base::ResolveFile(path);
  if (!real) return std::nullopt;
  // Both paths are the system's own spelling of their file, so a file inside the directory
  // starts with the directory's path exactly.
  std::string_view rel;
  const size_t prefix = base::IsPathSeparator(dir_.back()) ? dir_.size() : dir_.size() + 1;
  if (real->path.size() > prefix && real->path.starts_with(dir_) && base::IsPathSeparator(real->path[prefix - 1])) {
    rel = std::string_view(real->path).substr(prefix);
  }
  // Where the system's spelling may not be the user's, a file is named below the directory as it
  // was given, written as every path built from it is.
  auto named = [&](std::string_view inside) {
    return base::NameBelowTheGivenDirectory() ? base::JoinPath({given_, inside}) : real->path;
  };
  if (!rel.empty()) {
    size_t cut = 0;
    while (cut < rel.size() && !base::IsPathSeparator(rel[cut])) ++cut;
    const std::string_view first = rel.substr(0, cut);
    const bool directlyInside = cut == rel.size();
    if ((directlyInside && (SameName(first, "config.json") || first.starts_with('.'))) || SameName(first, ".cf") ||
        SameName(first, "plugins")) {
      return named(rel);
    }
  }
  for (const std::string& file : tokenFiles_) {
    auto token = base::ResolveFile(file);
    if (token && token->SameFileAs(*real)) return rel.empty() ? real->path : named(rel);
  }
  return std::nullopt;
}

}  // namespace ovra::commands
