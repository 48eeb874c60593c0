#include "sdk/configuration/disk_persistor.h"

#include <charconv>

#include "base/path.h"
#include "base/platform/file.h"
#include "base/platform/path_text.h"
#include "base/strings.h"
#include "sdk/configuration/env_vars.h"

namespace sdk::configuration {
namespace {

// A file failure worded as the configuration's messages are.
base::Error ConfigError(const base::platform::FileError& e) { return base::Error(e.LowerText()); }

// The atomic replacement, its failure worded as the configuration's messages are.
base::Result<> WriteFileAtomically(const std::string& path, std::string_view bytes, std::optional<unsigned> mode) {
  if (auto r = base::platform::WriteFileAtomically(path, bytes, mode); !r)
    return std::unexpected(ConfigError(r.error()));
  return {};
}

// The position of the last separator in `path`, npos when none.
size_t LastSeparator(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (base::platform::IsPathSeparator(path[i - 1])) return i - 1;
  }
  return std::string::npos;
}

std::string DirName(const std::string& path) {
  size_t slash = LastSeparator(path);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

thread_local SaveBatch* openBatch = nullptr;

}  // namespace

std::string LockFileFor(const std::string& filePath) {
  size_t slash = LastSeparator(filePath);
  std::string name = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
  return (slash == std::string::npos ? std::string() : filePath.substr(0, slash + 1)) + "." + name + ".lock";
}

std::chrono::milliseconds ConfigLockWait() {
  std::optional<uint64_t> seconds = base::ParseWholeNumber(SdkSetting(kSettingConfigLockWait).value_or(""), 3600);
  return std::chrono::seconds(seconds.value_or(10));
}

base::Result<std::optional<base::platform::FileLock>> LockConfigFile(const std::string& lockPath) {
  if (lockPath.empty()) return std::nullopt;
  if (auto r = base::platform::CreateDirectories(DirName(lockPath), 0700); !r)
    return std::unexpected(ConfigError(r.error()));
  auto lock = base::platform::FileLock::Acquire(lockPath, ConfigLockWait());
  if (!lock) return std::unexpected(lock.error());
  // A directory where no lock file can be made takes no temporary file either: the save that
  // follows fails with its own reason, so it goes on without the lock rather than stop here.
  if (!lock->Held()) return std::nullopt;
  return std::optional<base::platform::FileLock>(std::move(*lock));
}

SaveBatch::SaveBatch() : outer_(openBatch) {
  if (!outer_) openBatch = this;
}

SaveBatch::~SaveBatch() {
  if (openBatch == this) openBatch = nullptr;
}

SaveBatch* SaveBatch::Open() { return openBatch; }

base::Result<> SaveBatch::Stage(const std::string& path, std::string_view bytes, std::optional<unsigned> mode) {
  if (failed_) return base::Fail("not saved " + path + ": an earlier file of the same change failed");
  auto staged = base::platform::StagedFile::Stage(path, bytes, mode);
  if (!staged) {
    // Nothing of the change may land, and the error handler may end the process next.
    failed_ = true;
    staged_.clear();
    return std::unexpected(ConfigError(staged.error()));
  }
  staged_.push_back(std::move(*staged));
  return {};
}

base::Result<> SaveBatch::Commit() {
  if (outer_) return {};  // the outermost batch commits
  openBatch = nullptr;
  for (auto& file : staged_) {
    if (auto r = file.Commit(); !r) {
      staged_.clear();
      return std::unexpected(ConfigError(r.error()));
    }
  }
  staged_.clear();
  return {};
}

bool DiskPersistor::Exists() const { return base::FileExists(filePath); }

base::Result<> DiskPersistor::Load(DataInterface& data) {
  if (auto r = base::platform::CreateDirectories(DirName(filePath), 0700); !r)
    return std::unexpected(ConfigError(r.error()));

  auto file = base::platform::InputFile::Open(filePath);
  if (!file) {
    if (file.error().kind != base::platform::FileError::Kind::kNotFound)
      return std::unexpected(ConfigError(file.error()));
    auto bytes = data.Marshal();
    if (!bytes) return std::unexpected(bytes.error());
    // Created only where nothing is yet: a writer that got there first keeps its file, which is
    // then read like any existing one.
    auto staged = base::platform::StagedFile::Stage(filePath, *bytes, 0600);
    if (!staged) return std::unexpected(ConfigError(staged.error()));
    auto created = staged->CommitIfAbsent();
    if (!created) return std::unexpected(ConfigError(created.error()));
    if (*created) {
      seen = std::move(*bytes);
      return {};
    }
    file = base::platform::InputFile::Open(filePath);
    if (!file) return std::unexpected(ConfigError(file.error()));
  }
  auto bytes = file->ReadToEnd();
  if (!bytes) return std::unexpected(ConfigError(bytes.error()));
  seen = *bytes;
  if (auto r = data.Unmarshal(*bytes); !r) {
    return base::Fail(filePath + ": " + r.error().text);
  }
  return {};
}

base::Result<> DiskPersistor::Save(DataInterface& data) {
  auto bytes = data.Marshal();
  if (!bytes) return std::unexpected(bytes.error());
  // Under the lock no other writer has a temporary file of this name open.
  if (!lockPath.empty()) base::platform::RemoveStaleTemporaries(filePath);
  // The file holds tokens: owner only, whatever bits an older copy had.
  auto saved = SaveBatch::Open() ? SaveBatch::Open()->Stage(filePath, *bytes, 0600)
                                 : WriteFileAtomically(filePath, *bytes, 0600);
  if (!saved) return saved;
  seen = std::move(*bytes);
  return {};
}

base::Result<std::optional<base::platform::FileLock>> DiskPersistor::LockForUpdate() {
  return LockConfigFile(lockPath);
}

bool DiskPersistor::ChangedSinceLastUse() const {
  if (!seen) return true;
  auto file = base::platform::InputFile::Open(filePath);
  if (!file) return true;
  auto bytes = file->ReadToEnd();
  return !bytes || *bytes != *seen;
}

}  // namespace sdk::configuration
