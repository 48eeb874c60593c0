#include "sdk/configuration/disk_persistor.h"

#include "base/file.h"
#include "sdk/configuration/config_helpers.h"

namespace sdk::configuration {
namespace {

// The atomic replacement, its failure worded as the configuration's messages are.
base::Result<> WriteFileAtomically(const std::string& path, std::string_view bytes) {
  if (auto r = base::WriteFileAtomically(path, bytes); !r) return base::Fail(r.error().LowerText());
  return {};
}

std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool DiskPersistor::Exists() const { return FileExists(filePath); }

base::Result<> DiskPersistor::Load(DataInterface& data) {
  if (auto r = base::CreateDirectories(DirName(filePath), 0700); !r) return base::Fail(r.error().LowerText());

  auto file = base::InputFile::Open(filePath);
  if (!file) {
    if (file.error().kind != base::FileError::Kind::kNotFound) return base::Fail(file.error().LowerText());
    auto bytes = data.Marshal();
    if (!bytes) return std::unexpected(bytes.error());
    return WriteFileAtomically(filePath, *bytes);
  }
  auto bytes = file->ReadToEnd();
  if (!bytes) return base::Fail(bytes.error().LowerText());
  if (auto r = data.Unmarshal(*bytes); !r) {
    return base::Fail(filePath + ": " + r.error().text);
  }
  return {};
}

base::Result<> DiskPersistor::Save(DataInterface& data) {
  auto bytes = data.Marshal();
  if (!bytes) return std::unexpected(bytes.error());
  return WriteFileAtomically(filePath, *bytes);
}

}  // namespace sdk::configuration
