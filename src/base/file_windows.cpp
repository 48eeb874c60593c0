// Files on Windows: paths are UTF-8 inside the program and UTF-16 at the system; "/" and "\" both
// separate. Failures are worded as on Linux ("No such file or directory", "Is a directory",
// "Permission denied") where the two systems mean the same, so a message reads the same on both.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>

#include "base/file.h"
#include "base/path_text.h"
#include "base/wide_windows.h"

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
    case ERROR_LOCK_VIOLATION:
      return "Permission denied";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return "File exists";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "Cannot allocate memory";
    case ERROR_DIRECTORY:
      return "Not a directory";
    default:
      return SystemErrorText(code);
  }
}

FileError Failure(std::string op, const std::string& path, DWORD code) {
  return FileError{IsNotFound(code) ? FileError::Kind::kNotFound : FileError::Kind::kOther, std::move(op), path,
                   Reason(code)};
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
  if (!::GetFileInformationByHandle(H(handle_), &info)) return std::unexpected(Failure("stat", path_, ::GetLastError()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

FileResult<bool> InputFile::IsDevice() const { return ::GetFileType(H(handle_)) == FILE_TYPE_CHAR; }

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

PageBuffer::PageBuffer(size_t capacity) : capacity_(capacity) {
  data_ = static_cast<char*>(::VirtualAlloc(nullptr, std::max<size_t>(capacity, 1), MEM_RESERVE | MEM_COMMIT,
                                            PAGE_READWRITE));
  if (!data_) capacity_ = 0;
}

PageBuffer::~PageBuffer() {
  if (data_) ::VirtualFree(data_, 0, MEM_RELEASE);
}

// ---- writing ----------------------------------------------------------------------------------

FileResult<> WriteFileAtomically(const std::string& path, std::string_view bytes, std::optional<unsigned> mode,
                                 LinkAtPath) {
  (void)mode;  // no permission bits: a new file inherits the access list of its folder
  // Ctrl-C and the like wait while the temporary file is on disk.
  SignalHold hold;
  const std::wstring target = Widen(path);
  // The temporary file sits beside the target, so the final move stays on one volume.
  std::random_device seed;
  std::mt19937_64 rng((static_cast<uint64_t>(seed()) << 32) ^ ::GetCurrentProcessId() ^ ::GetTickCount64());
  std::wstring temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    wchar_t suffix[32];
    std::swprintf(suffix, 32, L".tmp-%08llx", static_cast<unsigned long long>(rng() & 0xffffffffu));
    temp = target + suffix;
    h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(Failure("open", path, ::GetLastError()));

  auto abandon = [&](const char* op, DWORD code) {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    ::DeleteFileW(temp.c_str());
    return std::unexpected(Failure(op, path, code));
  };
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    if (!::WriteFile(h, bytes.data() + done, chunk, &wrote, nullptr)) return abandon("write", ::GetLastError());
    done += wrote;
  }
  if (!::FlushFileBuffers(h)) return abandon("sync", ::GetLastError());
  if (!::CloseHandle(h)) {
    h = INVALID_HANDLE_VALUE;
    return abandon("close", ::GetLastError());
  }
  h = INVALID_HANDLE_VALUE;
  // An existing file is replaced in place (it keeps its access list and attributes); a new one
  // is moved into its name. Both write through to the disk before they return.
  bool exists = ::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (exists && ::ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
    return {};
  if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return abandon("rename", ::GetLastError());
  return {};
}

FileResult<OutputFile> OutputFile::OpenForAppend(const std::string& path) {
  HANDLE h = ::CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(Failure("open", path, ::GetLastError()));
  return OutputFile(Raw(h), true);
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
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    if (!::WriteFile(H(handle_), bytes.data() + done, chunk, &wrote, nullptr)) return false;
    done += wrote;
  }
  return true;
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
    if (attrs != INVALID_FILE_ATTRIBUTES) code = ERROR_ALREADY_EXISTS;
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

}  // namespace base

namespace base {

// Staging on Windows keeps the content until Commit, which replaces the file whole as
// WriteFileAtomically does: each file is still all old or all new, but two files are not yet made
// ready together. Ctrl-C and the like wait from Stage until the StagedFile goes, as signals do on
// Linux.
FileResult<StagedFile> StagedFile::Stage(const std::string& path, std::string_view bytes, std::optional<unsigned>,
                                         LinkAtPath) {
  StagedFile staged("pending", path, std::make_unique<SignalHold>());
  staged.pending_ = std::string(bytes);
  return staged;
}

StagedFile::StagedFile(std::string tmp, std::string target, std::unique_ptr<SignalHold> hold)
    : tmp_(std::move(tmp)), target_(std::move(target)), hold_(std::move(hold)) {}

StagedFile::StagedFile(StagedFile&& o) noexcept
    : tmp_(std::exchange(o.tmp_, {})), target_(std::move(o.target_)), hold_(std::move(o.hold_)),
      pending_(std::move(o.pending_)) {}

StagedFile& StagedFile::operator=(StagedFile&& o) noexcept {
  if (this != &o) {
    tmp_ = std::exchange(o.tmp_, {});
    target_ = std::move(o.target_);
    hold_ = std::move(o.hold_);
    pending_ = std::move(o.pending_);
  }
  return *this;
}

StagedFile::~StagedFile() { Discard(); }

void StagedFile::Discard() {
  tmp_.clear();
  pending_.clear();
  hold_.reset();
}

FileResult<> StagedFile::Commit() {
  auto r = WriteFileAtomically(target_, pending_);
  Discard();
  return r;
}

FileResult<bool> StagedFile::CommitIfAbsent() {
  if (auto info = Stat(target_); info || info.error().kind != FileError::Kind::kNotFound) {
    Discard();
    return false;
  }
  if (auto r = Commit(); !r) return std::unexpected(r.error());
  return true;
}

void RemoveStaleTemporaries(const std::string&) {}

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

}  // namespace base
