// Files: the few things the program asks of the file system, behind functions that hide the
// platform's descriptors, handles and error numbers. One implementation per platform
// (file_posix.cpp, file_windows.cpp); callers outside this layer never call the system directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/platform/signal_hold.h"
#include "base/result.h"

namespace base {

// Why a file operation failed. `reason` is the system's own wording ("No such file or
// directory"); `kind` tells a missing entry from every other failure without reading the text.
struct FileError {
  enum class Kind { kNotFound, kTooLarge, kOther };
  Kind kind = Kind::kOther;
  std::string op;  // what was attempted: "open", "stat", "read", "write", "rename", ...
  std::string path;
  std::string reason;

  // "op path: reason".
  std::string Text() const;
  // "op path: reason" with the reason's first letter in lower case unless it starts an acronym,
  // the way the configuration files word their messages.
  std::string LowerText() const;
};

template <class T = void>
using FileResult = std::expected<T, FileError>;

// ---- reading ----------------------------------------------------------------------------------

// Which file is meant, whatever name it was reached by: the device (POSIX) or the volume's serial
// number (Windows), and the file's index on it. Every name of a file (hard links included) has
// the same identity; ResolveFile (file_identity.h) gives it for a path.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;

  bool operator==(const FileIdentity&) const = default;
};

// A file open for reading; closed when the object goes. Opening never waits for a writer: a named
// pipe nobody writes to would otherwise hold the open forever, this way it reads as empty. Reads
// block as usual afterwards, so a pipe that has a writer is read to its end.
class InputFile {
 public:
  // Errors: op "open".
  static FileResult<InputFile> Open(const std::string& path);

  InputFile(InputFile&& o) noexcept;
  InputFile& operator=(InputFile&& o) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // The size the system reports for the file: 0 for one without a size (pipes, devices), so
  // only a hint for reading. Errors: op "stat".
  FileResult<uint64_t> Size() const;
  // True for a device (a terminal, /dev/zero, a disk): something that is not a file or a pipe and
  // may never end. Errors: op "stat".
  FileResult<bool> IsDevice() const;
  // True for a file on disk with a size (not a directory, pipe or device): one that ReadAt can
  // read again from any place. Errors: op "stat".
  FileResult<bool> IsRegular() const;
  // Reads up to `capacity` bytes into `out`; 0 only at the end of the file. A read cut short by a
  // signal is retried. Errors (a directory, an I/O error): op "read".
  FileResult<size_t> Read(char* out, size_t capacity);
  // Reads up to `capacity` bytes from `offset` of a regular file into `out`, wherever Read
  // stands; 0 only at or past the end. Where Read stands afterwards is unspecified (on Windows it
  // moves), so a file is read one way or the other. A read cut short by a signal is retried.
  // Errors: op "read".
  FileResult<size_t> ReadAt(uint64_t offset, char* out, size_t capacity);
  // The rest of the file, read to its end into ordinary memory (for small files; a large one
  // goes through ReadWholeFile). Errors: op "read".
  FileResult<std::string> ReadToEnd();
  // The identity of the file this object holds open: checked on what was opened, it cannot be
  // changed by a name that is swapped meanwhile. Errors: op "stat".
  FileResult<FileIdentity> Identity() const;
  // The path the file was opened by, as given.
  const std::string& path() const { return path_; }

 private:
  InputFile(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  std::intptr_t handle_ = -1;  // the platform's descriptor or handle; -1 holds nothing
  std::string path_;           // for error texts
};

// Memory for a whole file, taken straight from the system rather than the heap, in ordinary
// pages (huge pages would have the kernel compact memory on a fault whenever it is fragmented,
// which costs far more than the faults they save). Move-only; data() is null when the system had
// no memory to give.
class PageBuffer {
 public:
  PageBuffer() = default;
  explicit PageBuffer(size_t capacity);
  ~PageBuffer();
  PageBuffer(PageBuffer&& o) noexcept;
  PageBuffer& operator=(PageBuffer&& o) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  char* data() const { return data_; }
  size_t capacity() const { return capacity_; }

 private:
  char* data_ = nullptr;
  size_t capacity_ = 0;
};

// A whole file in memory, read once, so the same bytes are checked and sent.
struct FileBytes {
  PageBuffer buffer;
  size_t size = 0;
  std::string_view view() const { return {buffer.data(), size}; }
};

// Reads all of `path` (opened as InputFile::Open does) in one buffer of its size plus one byte,
// so a regular file needs no second buffer to see its end; a file without a size (a pipe) grows
// the buffer as its bytes come. At most `limit` bytes are ever held: a file that is larger, or
// grows past it while being read, fails with kind kTooLarge, and a device (which may never end)
// is refused before its first byte. Errors: op "open", "stat" or "read" (out of memory included).
FileResult<FileBytes> ReadWholeFile(const std::string& path, uint64_t limit = UINT64_MAX);
// The same for a file already open, from where its reading stands.
FileResult<FileBytes> ReadWholeFile(InputFile& file, uint64_t limit = UINT64_MAX);
// Reads `file` from where its reading stands to its end in pieces of `chunk` bytes, each handed to
// `each` as it is read: every piece is full but the last, which is shorter (an empty file gives
// none). Only one piece is held at a time. Refuses what ReadWholeFile refuses, with its errors: a
// device, and a file above `limit` bytes, or one that grows past it while being read (kTooLarge).
// Returns the bytes read. Errors: op "stat" or "read".
FileResult<uint64_t> ReadInChunks(InputFile& file, size_t chunk, uint64_t limit,
                                  const std::function<void(std::string_view piece)>& each);
// What ReadWholeFile refuses before its first byte: a device, and a file whose size is above
// `limit` (kind kTooLarge), with ReadWholeFile's errors. Reads nothing.
FileResult<> CheckBeforeReading(const InputFile& file, uint64_t limit = UINT64_MAX);

// ---- writing ----------------------------------------------------------------------------------

// Replaces the content of `path` with `bytes` so that `path` holds all of its old content or all
// of the new, whatever fails and whenever the process dies: StagedFile::Stage, then Commit. A
// symbolic link is followed and the file it points to replaced, the link staying, unless `link` is
// kReplace: then the link itself is replaced and what it pointed to is never touched. The file gets
// the permission bits `mode` when given; otherwise an existing file keeps its bits (and, where
// allowed, its owner) and a new one gets 0600. On failure the old content is intact and no
// temporary file is left. Does not create directories. Errors: op "readlink", "open", "chmod",
// "write", "sync", "close" or "rename".
//
// On Windows there are no permission bits and no links are followed: `mode` and `link` are not
// used, a new file takes the access list its folder passes on and a replaced one keeps its own.

// What WriteFileAtomically does with a symbolic link at `path`.
enum class LinkAtPath {
  kFollow,   // the file the link points to is replaced; the link stays (the host's files)
  kReplace,  // the link itself is replaced by the new file; what it pointed to is never touched
};

FileResult<> WriteFileAtomically(const std::string& path, std::string_view bytes,
                                 std::optional<unsigned> mode = std::nullopt, LinkAtPath link = LinkAtPath::kFollow);

// A replacement in two steps, so that several files can be made ready before any of them
// changes: Stage writes the new content to a temporary file beside the target and flushes it to
// disk; Commit renames it over the target (on Windows: ReplaceFileW, or MoveFileExW with
// replace-existing and write-through).
//
// Temporary files are named ".<name>.tmp-XXXXXX" (six letters or digits), created owner-only
// (on Windows opened by nobody else until they are in place), and
// never outlive their owner: one not committed is removed when its StagedFile goes, and any still
// there when the process exits normally (an error handler that ends the process between Stage and
// Commit) is removed then. SIGINT, SIGTERM and SIGHUP are held off from Stage until the StagedFile
// goes (SignalHold), so none of them can end the process with a temporary file on disk; one that
// arrives meanwhile takes effect afterwards (on Windows: Ctrl-C, Ctrl-Break and closing the
// console). Only SIGKILL (on Windows, the process being terminated) or a crash can leave one
// behind, which RemoveStaleTemporaries clears later.
class StagedFile {
 public:
  // Writes and flushes the temporary file for `path`, with links and `mode` as WriteFileAtomically
  // has them. Errors: op "readlink", "open", "chmod", "write", "sync" or "close" (nothing left).
  static FileResult<StagedFile> Stage(const std::string& path, std::string_view bytes,
                                      std::optional<unsigned> mode = std::nullopt,
                                      LinkAtPath link = LinkAtPath::kFollow);

  // Renames the temporary file over the target, then flushes the directory. Errors: op "rename",
  // and the temporary file is gone. Commit once.
  FileResult<> Commit();
  // Puts the file in place only when nothing is at the target yet: false, with the temporary file
  // removed, when another writer created it first. On a file system without hard links it falls
  // back to Commit. Errors: those of Commit.
  FileResult<bool> CommitIfAbsent();

  StagedFile(StagedFile&& o) noexcept;
  StagedFile& operator=(StagedFile&& o) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

 private:
  StagedFile(std::string tmp, std::string target, std::unique_ptr<SignalHold> hold);
  // Removes the temporary file and ends the hold.
  void Discard();
  // The temporary file is in place under the target's name: nothing left to remove.
  void Placed();

  std::string tmp_;  // empty once committed or discarded
  std::string target_;
  std::unique_ptr<SignalHold> hold_;
};

// Removes the temporary files of the file `path` names (links followed, as Stage does) that a
// killed writer left: regular files named ".<name>.tmp-" and six letters or digits. Call it only
// while holding a lock that every writer of the file takes, so that none of them is in use.
void RemoveStaleTemporaries(const std::string& path);

// Bytes written without a buffer of ours, either to a file opened for appending or to standard
// output or error. Each WriteAll writes until everything is written, retrying writes cut short.
class OutputFile {
 public:
  // Opens `path` for appending; every write lands at the end, even with other writers. A missing
  // file is created with the permission bits 0600 whatever the umask (what is appended, a trace,
  // may show what services answered), and never through a symbolic link that leads nowhere: a
  // dangling link is refused, not followed to create its target. Errors: op "open".
  static FileResult<OutputFile> OpenForAppend(const std::string& path);
  // The process's standard output or standard error; not closed when the object goes.
  static OutputFile StandardOutput();
  static OutputFile StandardError();

  OutputFile(OutputFile&& o) noexcept;
  OutputFile& operator=(OutputFile&& o) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Writes all of `bytes`; false at the first failed write (what was written before stays).
  bool WriteAll(std::string_view bytes) const;
  // The identity of the file this object holds open (InputFile::Identity). Errors: op "stat".
  FileResult<FileIdentity> Identity() const;
  // Closes now, a standard stream too; the error's text is the system's reason alone. Nothing
  // is written afterwards (WriteAll returns false).
  Result<> Close();

 private:
  OutputFile(std::intptr_t handle, bool owned) : handle_(handle), owned_(owned) {}
  std::intptr_t handle_ = -1;
  bool owned_ = false;
};

// ---- directories and entries -------------------------------------------------------------------

// Creates `dir` and each missing parent with permission bits `mode`; an existing directory is
// fine. Errors: op "mkdir" (an existing entry that is not a directory included).
FileResult<> CreateDirectories(const std::string& dir, unsigned mode);

// The names in `dir` other than "." and "..", in the order the system gives them. Errors: op
// "open" when `dir` cannot be listed.
FileResult<std::vector<std::string>> ListDirectory(const std::string& dir);

enum class FileType { kRegular, kDirectory, kSymbolicLink, kOther };

struct FileInfo {
  FileType type = FileType::kOther;
  unsigned permissions = 0;  // the bits 07777
  uint64_t size = 0;
};

// The entry at `path`, symbolic links followed. Errors: op "stat" (kNotFound when nothing is
// there).
FileResult<FileInfo> Stat(const std::string& path);
// The entry at `path` itself: a symbolic link is reported as one. Errors: op "lstat".
FileResult<FileInfo> LinkStat(const std::string& path);

}  // namespace base
