// Files for tests, on every platform: the one way to read and write a whole file, and TempDir,
// a throw-away directory.
//
//   support::ReadFile(path)                     // the whole content; "" when there is no such file
//   support::WriteFile(path, "text")            // replaces the content, making parent directories
//   support::TempDir dir;                       // a fresh directory in the system's temporary folder
//   dir.Write("results/a.xml", "<a/>");         // creates results/ and the file; returns its path
//   dir.path() / "results"                      // a std::filesystem::path
//   dir.str("results/a.xml")                    // the same as a text
//   dir.Read("results/a.xml")                   // "<a/>"
//   dir.Entries()                               // {"results/", "results/a.xml"}
// Everything in it is removed when the object goes, after permissions a test took away are
// given back. Header-only, so that the Windows test program has it without a support library.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace support {

// The whole content of the file at `p`, byte for byte; "" when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the content of the file at `p` with `content`, making missing parent directories first.
inline void WriteFile(const std::filesystem::path& p, const std::string& content) {
  std::error_code ec;
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

#ifdef _WIN32
// Whether files keep POSIX permission bits (Windows has a read-only attribute alone).
inline constexpr bool kPermissionBits = false;
// Whether a test can make symbolic links (Windows asks for a privilege or developer mode).
inline constexpr bool kSymbolicLinks = false;
#else
inline constexpr bool kPermissionBits = true;
inline constexpr bool kSymbolicLinks = true;
#endif
inline constexpr const char* kNoSymbolicLinks = "symbolic links need a privilege on Windows";

// The permission bits of `p` (of the entry itself when it is a link), as the C library reports
// them: on Windows only the read-only attribute shows, as 0444 against 0666.
inline unsigned Mode(const std::filesystem::path& p) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(p, ec);
  return ec ? 0u : static_cast<unsigned>(status.permissions()) & 07777u;
}

class TempDir {
 public:
  // A new directory "ovra-test-XXXXXX" ($TMPDIR or /tmp on POSIX systems, %TEMP% on Windows),
  // accessible to its owner only.
  TempDir() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 rng(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = "ovra-test-";
      for (int i = 0; i < 6; ++i) name += kLetters[rng() % (sizeof kLetters - 1)];
      if (std::filesystem::create_directory(base / name)) {
        path_ = base / name;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        return;
      }
    }
    throw std::runtime_error("no new directory could be made in " + base.string());
  }
  // The directory `name` in the system's temporary folder, emptied first: for a death test, whose
  // child on Windows runs the test again from its start and must find the same directory.
  explicit TempDir(const std::string& name) : path_(std::filesystem::temp_directory_path() / name) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // Undo chmod games of a test so that everything can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
      }
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path()/rel as a text; the directory itself for an empty `rel`.
  std::string str(const std::string& rel = "") const { return rel.empty() ? path_.string() : (path_ / rel).string(); }
  // Writes `content` to path()/name (creating parent directories) and returns the full path.
  std::string Write(const std::string& name, const std::string& content) const {
    WriteFile(path_ / name, content);
    return (path_ / name).string();
  }
  // The content of path()/name; empty when there is no such file.
  std::string Read(const std::string& name) const { return ReadFile(path_ / name); }
  // Everything below the directory, as paths relative to it with "/" between their elements and
  // after a directory's name, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(path_)) {
      names.push_back(std::filesystem::relative(e.path(), path_).generic_string() + (e.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace support
