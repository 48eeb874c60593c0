// Helpers for tests of the host configuration: a throw-away directory, environment variables set
// for one test and restored afterwards, and whole-file reads.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace testsupport {

// A fresh directory under /tmp, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str(const std::string& rel = "") const { return rel.empty() ? path_.string() : (path_ / rel).string(); }

 private:
  std::filesystem::path path_;
};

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
void WriteFile(const std::filesystem::path& p, const std::string& content);
// Permission bits of `p` (the entry itself when it is not a link).
unsigned Mode(const std::filesystem::path& p);

}  // namespace testsupport
