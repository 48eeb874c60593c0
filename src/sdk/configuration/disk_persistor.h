// Storage of configuration records. A record knows its own JSON form (DataInterface); a
// Persistor only moves its bytes. Abstract so tests can substitute the storage; DiskPersistor
// is the file-backed one.
#pragma once

#include <string>
#include <string_view>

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
};

// One JSON file. Holds no open file and no cache; copy freely.
class DiskPersistor final : public Persistor {
 public:
  explicit DiskPersistor(std::string filePath) : filePath(std::move(filePath)) {}

  const std::string& FilePath() const { return filePath; }

  // Whether an entry exists at the path (FileExists).
  bool Exists() const override;

  // Creates the containing directory (and missing parents) with bits 0700, then reads the file.
  // Missing file: written from `data` as by Save. Unreadable file: that failure, nothing written.
  // Undecodable content: the decoding failure (prefixed with the path); the file is untouched.
  base::Result<> Load(DataInterface& data) override;

  // Writes the encoding atomically (base::WriteFileAtomically): a temporary file in the target's
  // directory is written, flushed to disk and renamed over the target, so readers and crashes see
  // either the old or the new content, never a mix or an empty file. An existing file keeps its
  // permission bits (and, where allowed, its owner); a new one gets 0600. A symbolic link is
  // followed and the file it points to replaced; the link stays. On any failure the previous
  // content is intact and no temporary file is left. Does not create missing directories.
  base::Result<> Save(DataInterface& data) override;

 private:
  std::string filePath;
};

}  // namespace sdk::configuration
