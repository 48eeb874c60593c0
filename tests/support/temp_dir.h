// A throw-away directory for a test, on every platform.
//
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
    std::filesystem::path p = path_ / name;
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  // The content of path()/name; empty when there is no such file.
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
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
