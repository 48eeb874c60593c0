#include <string_view>

#include "base/platform/file_identity_windows.h"
#include "base/path.h"
#include "base/strings.h"
#include "plugin/commands/host_files.h"
#include "sdk/configuration/host_paths.h"

namespace ovra::commands {

namespace {

constexpr std::string_view kTokenFiles[] = {"config.json", ".cf\\config.json", "plugins\\ovra\\config.json"};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

HostFiles HostFiles::Find() { return In(sdk::configuration::ConfigDir()); }

HostFiles HostFiles::In(const std::string& configDir) {
  HostFiles h;
  auto dir = base::ResolveFile(configDir);
  if (!dir) return h;  // no directory: nothing can resolve into it
  h.dir_ = dir->path;
  while (h.dir_.size() > 1 && IsSeparator(h.dir_.back())) h.dir_.pop_back();  // a drive's root: "C:\"
  h.given_ = configDir;
  for (std::string_view rel : kTokenFiles) {
    std::string file = h.dir_ + "\\" + std::string(rel);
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
  if (real->path.size() > dir_.size() + 1 && real->path.starts_with(dir_) && real->path[dir_.size()] == '\\') {
    rel = std::string_view(real->path).substr(dir_.size() + 1);
  }
  // Named below the directory as it was given, written as every path built from it is.
  auto named = [&](std::string_view inside) { return base::JoinPath({given_, inside}); };
  if (!rel.empty()) {
    const size_t cut = rel.find('\\');
    const std::string_view first = rel.substr(0, cut);
    const bool directlyInside = cut == std::string_view::npos;
    // Names on Windows file systems ignore case.
    if ((directlyInside && (base::AsciiEqualFold(first, "config.json") || first.starts_with('.'))) ||
        base::AsciiEqualFold(first, ".cf") || base::AsciiEqualFold(first, "plugins")) {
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
