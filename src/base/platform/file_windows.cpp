// Files on Windows: paths are UTF-8 inside the program and UTF-16 at the system; "/" and "\" both
// separate. Failures are worded as on Linux ("No such file or directory", "Is a directory",
// "Permission denied") where the two systems mean the same, so a message reads the same on both.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <utility>

#include "base/platform/file.h"
#include "base/platform/file_identity.h"
#include "base/platform/file_platform.h"
#include "base/platform/path_text.h"
#include "base/platform/wide_windows.h"

namespace base {
namespace {

HANDLE H(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t Raw(HANDLE h) { return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(h); }

bool IsNotFound(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
         code == ERROR_BAD_NETPATH || code == ERROR_INVALID_DRIVE;
}

std::string Reason(DWORD code) {
  if (IsNotFound(code)) return "No such file or directory";
  switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "Permission denied";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "File exists";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "No space left on device";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "Cannot allocate memory";
    case ERROR_DIRECTORY: return "Not a directory";
    default: return SystemErrorText(code);
  }
}

FileError Failure(std::string op, const std::string& path, DWORD code) {
  return FileError{IsNotFound(code) ? FileError::Kind::kNotFound : FileError::Kind::kOther, std::move(op), path,
                   Reason(code)};
}

struct HandleCloser {
  void operator()(HANDLE h) const { ::CloseHandle(h); }
};
// A handle closed when it goes; empty (false) for INVALID_HANDLE_VALUE.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  void reset(HANDLE h = nullptr) { h_.reset(h == INVALID_HANDLE_VALUE ? nullptr : h); }
  HANDLE get() const { return h_.get(); }
  HANDLE release() { return h_.release(); }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  std::unique_ptr<void, HandleCloser> h_;
};

// Writes all of `bytes` to `h`; false at the first failed write (GetLastError says why).
bool WriteAllTo(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD wrote = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(h, bytes.data(), chunk, &wrote, nullptr)) return false;
    if (wrote == 0) {  // nothing taken: trying again would spin
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes.remove_prefix(wrote);
  }
  return true;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The attributes of `path`; false with the error code when there is no entry.
bool Attributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data, DWORD& code) {
  if (::GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) return true;
  code = ::GetLastError();
  return false;
}

FileInfo InfoFrom(const WIN32_FILE_ATTRIBUTE_DATA& d, bool linkItself) {
  FileInfo info;
  if (linkItself && (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    info.type = FileType::kSymbolicLink;
  } else if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.type = FileType::kDirectory;
  } else if (d.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
    info.type = FileType::kOther;
  } else {
    info.type = FileType::kRegular;
  }
  // Windows keeps access in lists, not bits: the bits say what the owner may do, as the rest of
  // the program reads them.
  bool readOnly = d.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
  info.permissions = info.type == FileType::kDirectory ? 0700u : (readOnly ? 0400u : 0600u);
  info.size = (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  return info;
}

}  // namespace

// ---- reading ----------------------------------------------------------------------------------

FileResult<InputFile> InputFile::Open(const std::string& path) {
  // Directories open too (backup semantics), so that reading one fails as it does on Linux.
  HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(Failure("open", path, ::GetLastError()));
  return InputFile(Raw(h), path);
}

InputFile::~InputFile() {
  if (handle_ != -1) ::CloseHandle(H(handle_));
}

FileResult<uint64_t> InputFile::Size() const {
  if (::GetFileType(H(handle_)) != FILE_TYPE_DISK) return 0;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(H(handle_), &info))
    return std::unexpected(Failure("stat", path_, ::GetLastError()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

FileResult<bool> InputFile::IsDevice() const { return ::GetFileType(H(handle_)) == FILE_TYPE_CHAR; }

FileResult<bool> InputFile::IsRegular() const {
  if (::GetFileType(H(handle_)) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(H(handle_), &info))
    return std::unexpected(Failure("stat", path_, ::GetLastError()));
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

FileResult<FileIdentity> InputFile::Identity() const {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(H(handle_), &info))
    return std::unexpected(Failure("stat", path_, ::GetLastError()));
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

FileResult<size_t> InputFile::Read(char* out, size_t capacity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(H(handle_)) == FILE_TYPE_DISK && ::GetFileInformationByHandle(H(handle_), &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::unexpected(FileError{FileError::Kind::kOther, "read", path_, "Is a directory"});
  }
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(std::min<size_t>(capacity, 1u << 30));
  if (!::ReadFile(H(handle_), out, want, &got, nullptr)) {
    DWORD code = ::GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;  // the writer is gone: the end
    return std::unexpected(Failure("read", path_, code));
  }
  return static_cast<size_t>(got);
}

FileResult<size_t> InputFile::ReadAt(uint64_t offset, char* out, size_t capacity) {
  // A positional read of a handle opened for synchronous reading: the offset goes in the
  // OVERLAPPED structure, and the call returns once the bytes are read.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xffffffffu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(std::min<size_t>(capacity, 1u << 30));
  if (!::ReadFile(H(handle_), out, want, &got, &at)) {
    DWORD code = ::GetLastError();
    if (code == ERROR_HANDLE_EOF) return 0;
    return std::unexpected(Failure("read", path_, code));
  }
  return static_cast<size_t>(got);
}

PageBuffer::PageBuffer(size_t capacity) : capacity_(capacity) {
  data_ = static_cast<char*>(
      ::VirtualAlloc(nullptr, std::max<size_t>(capacity, 1), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (!data_) capacity_ = 0;
}

PageBuffer::~PageBuffer() {
  if (data_) ::VirtualFree(data_, 0, MEM_RELEASE);
}

// ---- writing ----------------------------------------------------------------------------------

// No permission bits on Windows: a new file gets the access list its folder passes on, and a
// replaced one keeps its own (ReplaceFileW). Links are not followed (platform::FollowLinks).
FileResult<StagedFile> StagedFile::Stage(const std::string& path, std::string_view bytes, std::optional<unsigned>,
                                         LinkAtPath) {
  auto hold = std::make_unique<SignalHold>();  // before the temporary file exists
  // Beside the target, so that the move into place stays on one volume.
  const std::string prefix = platform::TemporaryPrefix(path);
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937_64 rng((static_cast<uint64_t>(seed()) << 32) ^ ::GetCurrentProcessId() ^ ::GetTickCount64());
  std::string tmp;
  UniqueHandle file;
  DWORD code = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && code == ERROR_FILE_EXISTS; ++attempt) {
    tmp = prefix;
    for (int i = 0; i < 6; ++i) tmp += kLetters[rng() % (sizeof kLetters - 1)];
    // Not shared: nobody else opens it before it is in place.
    file.reset(
        ::CreateFileW(Widen(tmp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    code = file ? ERROR_SUCCESS : ::GetLastError();
    if (code == ERROR_ALREADY_EXISTS) code = ERROR_FILE_EXISTS;
  }
  // What failed is the temporary file, not the target, which a reader might take for unreadable.
  if (!file) return std::unexpected(Failure("create", prefix + "XXXXXX", code));
  StagedFile staged(tmp, path, std::move(hold));

  auto fail = [&](const char* op, DWORD failure) -> FileResult<StagedFile> {
    file.reset();
    staged.Discard();
    return std::unexpected(Failure(op, path, failure));
  };
  if (!WriteAllTo(file.get(), bytes)) return fail("write", ::GetLastError());
  if (!::FlushFileBuffers(file.get())) return fail("sync", ::GetLastError());
  if (!::CloseHandle(file.release())) return fail("close", ::GetLastError());
  return staged;
}

FileResult<> StagedFile::Commit() {
  if (tmp_.empty()) return std::unexpected(Failure("rename", target_, ERROR_FILE_NOT_FOUND));
  const std::wstring from = Widen(tmp_), to = Widen(target_);
  // An existing file is replaced in place, keeping its access list and attributes; a new one is
  // moved into its name, written through to the disk before the call returns. When the in-place
  // replacement fails (a file system without it), the move replaces the file instead.
  // A directory at the name is never replaced: the move refuses it, and the in-place replacement
  // is not asked (some implementations move the directory aside instead of failing).
  const DWORD attrs = ::GetFileAttributesW(to.c_str());
  const bool directory = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool replaced =
      attrs != INVALID_FILE_ATTRIBUTES && !directory &&
      ::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
  if (!replaced && !::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD code = ::GetLastError();
    Discard();
    if (directory && code == ERROR_ACCESS_DENIED) {
      return std::unexpected(FileError{FileError::Kind::kOther, "rename", target_, "Is a directory"});
    }
    return std::unexpected(Failure("rename", target_, code));
  }
  Placed();
  return {};
}

FileResult<bool> StagedFile::CommitIfAbsent() {
  if (tmp_.empty()) return std::unexpected(Failure("rename", target_, ERROR_FILE_NOT_FOUND));
  // Without replace-existing the move fails when anything is at the target: checking and
  // placing are one step, so a writer that gets there first always keeps its file.
  if (::MoveFileExW(Widen(tmp_).c_str(), Widen(target_).c_str(), MOVEFILE_WRITE_THROUGH)) {
    Placed();
    return true;
  }
  DWORD code = ::GetLastError();
  Discard();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
  return std::unexpected(Failure("rename", target_, code));
}

FileResult<std::string> platform::FollowLinks(const std::string& path) { return path; }

void platform::RemoveFileQuietly(const std::string& path) { ::DeleteFileW(Widen(path).c_str()); }

FileResult<OutputFile> OutputFile::OpenForAppend(const std::string& path) {
  // Created only where nothing is, a link included (CREATE_NEW fails on an existing link, whatever
  // it points at), else opened as it is: a link that leads nowhere is not followed to create its
  // target. Permission bits have no counterpart here: the file takes its directory's access rules.
  const std::wstring name = Widen(path);
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = ::CreateFileW(name.c_str(), FILE_APPEND_DATA, kShare, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE && (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS))
    h = ::CreateFileW(name.c_str(), FILE_APPEND_DATA, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(Failure("open", path, ::GetLastError()));
  return OutputFile(Raw(h), true);
}

FileResult<FileIdentity> OutputFile::Identity() const {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(H(handle_), &info)) return std::unexpected(Failure("stat", "", ::GetLastError()));
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

OutputFile OutputFile::StandardOutput() { return OutputFile(Raw(::GetStdHandle(STD_OUTPUT_HANDLE)), false); }
OutputFile OutputFile::StandardError() { return OutputFile(Raw(::GetStdHandle(STD_ERROR_HANDLE)), false); }

OutputFile::OutputFile(OutputFile&& o) noexcept : handle_(std::exchange(o.handle_, -1)), owned_(o.owned_) {}

OutputFile& OutputFile::operator=(OutputFile&& o) noexcept {
  std::swap(handle_, o.handle_);
  std::swap(owned_, o.owned_);
  return *this;
}

OutputFile::~OutputFile() {
  if (owned_ && handle_ != -1) ::CloseHandle(H(handle_));
}

bool OutputFile::WriteAll(std::string_view bytes) const {
  if (handle_ == -1 || handle_ == 0) return false;
  DWORD consoleMode = 0;
  if (::GetConsoleMode(H(handle_), &consoleMode)) {
    // A console shows UTF-16: the UTF-8 text is converted rather than the console's code page
    // changed for the whole session.
    std::wstring wide = Widen(bytes);
    size_t done = 0;
    while (done < wide.size()) {
      DWORD wrote = 0;
      if (!::WriteConsoleW(H(handle_), wide.data() + done, static_cast<DWORD>(wide.size() - done), &wrote, nullptr))
        return false;
      done += wrote;
    }
    return true;
  }
  return WriteAllTo(H(handle_), bytes);
}

Result<> OutputFile::Close() {
  std::intptr_t h = std::exchange(handle_, -1);
  if (h == -1) return {};
  if (!::CloseHandle(H(h))) return Fail(Reason(::GetLastError()));
  return {};
}

// ---- directories and entries -------------------------------------------------------------------

FileResult<> CreateDirectories(const std::string& dir, unsigned mode) {
  (void)mode;  // the access list is inherited from the parent folder
  std::wstring path = Widen(dir);
  // Each prefix that ends before a separator is a directory to make; the root of a drive
  // ("C:\"), of a share ("\\server\share\") and the leading separators are not.
  size_t start = 0;
  if (path.size() >= 2 && path[1] == L':') start = 2;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    size_t server = path.find_first_of(L"\\/", 2);
    size_t share = server == std::wstring::npos ? std::wstring::npos : path.find_first_of(L"\\/", server + 1);
    start = share == std::wstring::npos ? path.size() : share;
  }
  for (size_t i = start; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    if (i == 0 || IsSeparator(path[i - 1]) || (i == 2 && path[1] == L':')) continue;
    std::wstring prefix = path.substr(0, i);
    if (::CreateDirectoryW(prefix.c_str(), nullptr)) continue;
    DWORD code = ::GetLastError();
    DWORD attrs = ::GetFileAttributesW(prefix.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) continue;
    // Something that is not a directory is in the way: said as POSIX says it, not "file exists".
    if (attrs != INVALID_FILE_ATTRIBUTES) code = ERROR_DIRECTORY;
    return std::unexpected(Failure("mkdir", Narrow(prefix), code));
  }
  return {};
}

FileResult<std::vector<std::string>> ListDirectory(const std::string& dir) {
  std::wstring pattern = Widen(dir);
  if (!pattern.empty() && !IsSeparator(pattern.back()) && pattern.back() != L':') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  HANDLE h = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};  // an empty drive root
    return std::unexpected(Failure("open", dir, code));
  }
  std::vector<std::string> names;
  do {
    std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Narrow(name));
  } while (::FindNextFileW(h, &found));
  ::FindClose(h);
  return names;
}

FileResult<FileInfo> Stat(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  DWORD code = 0;
  if (!Attributes(path, data, code)) return std::unexpected(Failure("stat", path, code));
  return InfoFrom(data, false);
}

FileResult<FileInfo> LinkStat(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  DWORD code = 0;
  if (!Attributes(path, data, code)) return std::unexpected(Failure("lstat", path, code));
  return InfoFrom(data, true);
}

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }
char PreferredPathSeparator() { return '\\'; }

size_t PathRootLength(std::string_view path) {
  size_t n = 0;
  if (path.size() >= 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    n = 2;
  else if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]))
    return 2;  // "\\server\share": the server and share are ordinary elements to a clean-up
  if (n < path.size() && IsPathSeparator(path[n])) ++n;
  return n;
}

bool FileNamesIgnoreCase() { return true; }
bool NameBelowTheGivenDirectory() { return true; }

FileResult<ResolvedFile> ResolveFile(const std::string& path) {
  // No access asked for: the handle only names the file, so a file open elsewhere, or one the
  // user may not read, still resolves. Backup semantics let a directory be opened too.
  UniqueHandle file;
  file.reset(::CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::unexpected(Failure("open", path, ::GetLastError()));
  const HANDLE h = file.get();
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return std::unexpected(Failure("stat", path, ::GetLastError()));
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return std::unexpected(Failure("stat", path, ::GetLastError()));
    if (n < final.size()) {
      final.resize(n);
      break;
    }
    final.resize(n);  // n counts the terminating NUL when the buffer was too small
  }
  if (final.starts_with(L"\\\\?\\UNC\\")) {
    final.replace(0, 8, L"\\\\");
  } else if (final.starts_with(L"\\\\?\\")) {
    final.erase(0, 4);
  }
  ResolvedFile out;
  out.path = Narrow(final);
  out.volume = info.dwVolumeSerialNumber;
  out.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return out;
}

}  // namespace base
