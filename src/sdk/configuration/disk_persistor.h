// Storage of configuration records. A record knows its own JSON form (DataInterface); a
// Persistor only moves its bytes. Abstract so tests can substitute the storage; DiskPersistor
// is the file-backed one.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform/file.h"
#include "base/platform/file_lock.h"
#include "base/result.h"

namespace sdk::configuration {

class DataInterface {
 public:
  virtual ~DataInterface() = default;
  // The record's encoded bytes. May normalise the record itself (a format version stamp).
  virtual base::Result<std::string> Marshal() = 0;
  // Replaces the record's content from `bytes`; on failure the record may be partly filled.
  virtual base::Result<> Unmarshal(std::string_view bytes) = 0;
};

class Persistor {
 public:
  virtual ~Persistor() = default;
  virtual bool Exists() const = 0;
  // Reads the stored record into `data`. A missing file is created (with its directory) holding
  // `data`'s current encoding, and `data` keeps its values.
  virtual base::Result<> Load(DataInterface& data) = 0;
  // Replaces the stored record with `data`'s encoding.
  virtual base::Result<> Save(DataInterface& data) = 0;
  // Takes the lock under which a read-modify-write of the stored record is safe from other
  // processes; held until the returned lock goes. Storage that needs none returns no lock.
  virtual base::Result<std::optional<base::platform::FileLock>> LockForUpdate() { return std::nullopt; }
  // Whether the stored record may have changed since this persistor last loaded or saved it, so
  // that a read-modify-write must read it again first.
  virtual bool ChangedSinceLastUse() const { return false; }
};

// How long a save waits for another process to finish its own before giving up with an error:
// NIMBRA_CONFIG_LOCK_WAIT seconds (SdkSetting) (a whole number from 0 to 3600) when set to one, else 10 s.
std::chrono::milliseconds ConfigLockWait();

// One JSON file. Holds no open file, only a copy of the bytes it last read or wrote (to tell
// whether someone else changed the file since); copy freely.
class DiskPersistor final : public Persistor {
 public:
  explicit DiskPersistor(std::string filePath) : filePath(std::move(filePath)) {}
  // With a lock file: LockForUpdate takes it, and saves made under it also remove temporary files
  // that a killed writer left beside the file.
  DiskPersistor(std::string filePath, std::string lockPath)
      : filePath(std::move(filePath)), lockPath(std::move(lockPath)) {}

  const std::string& FilePath() const { return filePath; }

  // Whether an entry exists at the path (base::FileExists).
  bool Exists() const override;

  // Creates the containing directory (and missing parents) with bits 0700, then reads the file.
  // Missing file: written from `data` as by Save, unless another writer creates it first, whose
  // file is then read. Unreadable file: that failure, nothing written.
  // Undecodable content: the decoding failure (prefixed with the path); the file is untouched.
  base::Result<> Load(DataInterface& data) override;

  // Writes the encoding atomically (base::platform::WriteFileAtomically): a temporary file in the target's
  // directory is written, flushed to disk and renamed over the target, so readers and crashes see
  // either the old or the new content, never a mix or an empty file. The file is left with bits
  // 0600, whatever it had: it may hold tokens. A symbolic link is followed and the file it points
  // to replaced; the link stays. On any failure the previous content is intact and no temporary
  // file is left. Does not create missing directories. With a lock path, temporary files of the
  // file's name that a killed writer left are removed first (the caller holds the lock). Inside
  // an open SaveBatch the file is only staged.
  base::Result<> Save(DataInterface& data) override;

  base::Result<std::optional<base::platform::FileLock>> LockForUpdate() override;
  bool ChangedSinceLastUse() const override;

 private:
  std::string filePath;
  std::string lockPath;
  std::optional<std::string> seen;  // the file's bytes as last read or written
};

// The lock file that guards a configuration file at `filePath`: ".<name>.lock" beside it.
std::string LockFileFor(const std::string& filePath);

// Takes the lock at `lockPath` (none when it is empty), creating its directory (bits 0700) when
// missing and waiting up to ConfigLockWait(). In a directory that cannot be written no lock is taken:
// nothing can be saved there either, and the save reports that itself.
base::Result<std::optional<base::platform::FileLock>> LockConfigFile(const std::string& lockPath);

// Saves of several files made as one change. While a batch is open on a thread, DiskPersistor
// saves on that thread write and flush their temporary files but rename nothing; Commit then
// renames them all, so no file changes before every new content is safely on disk (a full disk
// at the second file leaves the first as it was). A batch opened inside another joins it, and
// only the outer one commits. Signals that end the process are held off from the first staged
// file to the end of Commit. A file that cannot be staged discards every file staged so far at
// once, before its error reaches anyone, and later saves in the batch fail; Commit then does
// nothing. A batch that goes without Commit removes its temporary files.
class SaveBatch {
 public:
  SaveBatch();
  ~SaveBatch();
  SaveBatch(const SaveBatch&) = delete;
  SaveBatch& operator=(const SaveBatch&) = delete;

  // Renames every staged file into place, in the order staged. Errors: the first failed rename;
  // the files after it are not renamed.
  base::Result<> Commit();

  // The batch open on this thread, if any.
  static SaveBatch* Open();
  // Stages one file as base::platform::StagedFile::Stage does; errors worded as the configuration's are.
  base::Result<> Stage(const std::string& path, std::string_view bytes, std::optional<unsigned> mode);

 private:
  SaveBatch* outer_;
  bool failed_ = false;
  std::vector<base::platform::StagedFile> staged_;
};

}  // namespace sdk::configuration
