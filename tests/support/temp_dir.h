// A throw-away directory for a test.
//
//   support::TempDir dir;                       // a fresh directory under $TMPDIR (or /tmp)
//   dir.Write("results/a.xml", "<a/>");         // creates results/ and the file; returns its path
//   dir.path() / "results"                      // a std::filesystem::path
//   dir.str("results/a.xml")                    // the same as a text
// Everything in it is removed when the object goes, after permissions a test took away are
// given back.
#pragma once

#include <filesystem>
#include <string>

namespace support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path()/rel as a text; the directory itself for an empty `rel`.
  std::string str(const std::string& rel = "") const { return rel.empty() ? path_.string() : (path_ / rel).string(); }
  // Writes `content` to path()/name (creating parent directories) and returns the full path.
  std::string Write(const std::string& name, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

}  // namespace support
