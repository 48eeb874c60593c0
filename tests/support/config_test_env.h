// Helpers for tests of the host configuration: environment variables set for one test and
// restored afterwards, and whole-file reads and writes. (TempDir, the throw-away directory, is in
// support/temp_dir.h.)
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace support {

// Sets (or, with nullopt, unsets) variables; restores their earlier values when destroyed.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void Set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

std::string ReadFile(const std::filesystem::path& p);
// Replaces the file's content, making missing parent directories first.
void WriteFile(const std::filesystem::path& p, const std::string& content);
// Permission bits of `p` (the entry itself when it is not a link).
unsigned Mode(const std::filesystem::path& p);

}  // namespace support
