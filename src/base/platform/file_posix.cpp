#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/platform/file.h"
#include "base/platform/file_identity.h"
#include "base/platform/file_platform.h"
#include "base/platform/path_text.h"
#include "base/platform/unique_fd.h"

namespace base {
namespace {

// Only ENOENT counts as not found; a path that runs through a plain file (ENOTDIR) is kOther.
FileError SysError(std::string op, std::string path, int err) {
  return FileError{err == ENOENT ? FileError::Kind::kNotFound : FileError::Kind::kOther, std::move(op), std::move(path),
                   std::strerror(err)};
}

std::unexpected<FileError> Failure(std::string op, std::string path, int err) {
  return std::unexpected(SysError(std::move(op), std::move(path), err));
}

// "a/b" gives "a", "/b" gives "/" and "b" gives ".", so the result can always be opened as a
// directory name.
std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes all of `bytes` to `fd`, retrying writes cut short; the error number of a failed write.
int WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = RetryOnInterrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
    if (n < 0) return errno;
    if (n == 0) return EIO;  // nothing taken: trying again would spin
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Pipes, sockets and devices match no branch and keep FileInfo's default type.
FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode))
    info.type = FileType::kRegular;
  else if (S_ISDIR(st.st_mode))
    info.type = FileType::kDirectory;
  else if (S_ISLNK(st.st_mode))
    info.type = FileType::kSymbolicLink;
  info.permissions = static_cast<unsigned>(st.st_mode & 07777);
  // A negative size would turn into a huge number in the unsigned cast.
  info.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return info;
}

}  // namespace

// Looks only at the last component; links among the directories are left to the kernel. A path
// that lstat cannot find is returned as it is, so a dangling link yields the name its file would
// get.
FileResult<std::string> platform::FollowLinks(const std::string& start) {
  std::string path = start;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // Some file systems, such as /proc, report size 0 for a link, hence the fallback of 255.
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return Failure("readlink", path, errno);
    std::string target(buf.data(), static_cast<size_t>(n));
    // A relative target counts from the link's own directory: "/etc/app" pointing to "conf/app"
    // becomes "/etc/conf/app".
    path = target.starts_with('/') ? target : DirName(path) + "/" + target;
  }
  // Forty links in a row are taken for a loop, as the kernel does with ELOOP.
  return Failure("open", path, ELOOP);
}

void platform::RemoveFileQuietly(const std::string& path) { ::unlink(path.c_str()); }

// ---- reading ----------------------------------------------------------------------------------

FileResult<InputFile> InputFile::Open(const std::string& path) {
  // Opened without waiting, then switched back to blocking reads.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return Failure("open", path, errno);
  int flags = ::fcntl(fd.get(), F_GETFL);
  // Left non-blocking, a pipe whose writer is merely slow would fail with EAGAIN in Read.
  if (flags != -1) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return InputFile(fd.release(), path);
}

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

FileResult<uint64_t> InputFile::Size() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return Failure("stat", path_, errno);
  return st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Asks the open descriptor, not the path, so a device is recognised behind a link with an ordinary
// name. Pipes are not devices here.
FileResult<bool> InputFile::IsDevice() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return Failure("stat", path_, errno);
  return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
}

FileResult<bool> InputFile::IsRegular() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return Failure("stat", path_, errno);
  return S_ISREG(st.st_mode);
}

// Device and inode together identify the file: two hard links to it give equal identities.
FileResult<FileIdentity> InputFile::Identity() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return Failure("stat", path_, errno);
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Returns 0 at the end of the file and may return less than `capacity` before it. A directory
// opens without error and fails only here.
FileResult<size_t> InputFile::Read(char* out, size_t capacity) {
  ssize_t n = RetryOnInterrupt([&] { return ::read(static_cast<int>(handle_), out, capacity); });
  if (n < 0) return Failure("read", path_, errno);
  return static_cast<size_t>(n);
}

FileResult<size_t> InputFile::ReadAt(uint64_t offset, char* out, size_t capacity) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return 0;
  ssize_t n =
      RetryOnInterrupt([&] { return ::pread(static_cast<int>(handle_), out, capacity, static_cast<off_t>(offset)); });
  if (n < 0) return Failure("read", path_, errno);
  return static_cast<size_t>(n);
}

PageBuffer::PageBuffer(size_t capacity) {
  void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  data_ = static_cast<char*>(p);
  capacity_ = capacity;
}

// munmap needs the mapped length, so capacity_ must not change while the mapping lives.
PageBuffer::~PageBuffer() {
  if (data_) ::munmap(data_, capacity_);
}

// ---- writing ----------------------------------------------------------------------------------

FileResult<StagedFile> StagedFile::Stage(const std::string& path, std::string_view bytes,
                                         std::optional<unsigned> forcedMode, LinkAtPath link) {
  // Following links first makes the later rename replace the file behind the link; otherwise the
  // link itself is replaced.
  auto resolved = link == LinkAtPath::kFollow ? platform::FollowLinks(path) : FileResult<std::string>(path);
  if (!resolved) return std::unexpected(resolved.error());
  const std::string& target = *resolved;

  // The mode comes from the last of these that applies: 0600 for a new file, the old file's bits,
  // then forcedMode. An old 0640 stays 0640 unless forced, for example to 0644.
  mode_t mode = 0600;
  struct stat old;
  // A link that is replaced lends nothing (bits, owner) to the new file.
  const bool existed = link == LinkAtPath::kFollow ? ::stat(target.c_str(), &old) == 0
                                                   : ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (existed) mode = old.st_mode & 07777;
  if (forcedMode) mode = static_cast<mode_t>(*forcedMode);

  auto hold = std::make_unique<SignalHold>();  // before the temporary file exists
  std::string tmpl = platform::TemporaryPrefix(target) + "XXXXXX";
  // mkostemp writes the chosen letters over the X's, so it needs a writable, terminated copy; tmpl
  // keeps the pattern for the error text.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));  // created 0600, owner only, whatever the umask
  // What failed is the temporary file, not the target, which a reader might take for unreadable.
  if (fd.get() < 0) return Failure("create", tmpl, errno);
  StagedFile staged(name.data(), target, std::move(hold));

  // `err` is passed by value, so closing and discarding cannot change the error that gets
  // reported.
  auto fail = [&](const std::string& op, int err) -> FileResult<StagedFile> {
    fd.Reset();
    staged.Discard();
    return Failure(op, target, err);
  };

  if (existed && old.st_uid != ::geteuid()) {
    // Keep the file's owner when we are allowed to (running as root for another user).
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      // Not permitted: the file becomes ours, which is what a plain rewrite would also give.
    }
  }
  // Comes after the change of owner, which can clear the set-user-ID and set-group-ID bits. Unlike
  // a mode given to open, this one is not cut by the umask.
  if (::fchmod(fd.get(), mode) != 0) return fail("chmod", errno);
  if (int err = WriteAllTo(fd.get(), bytes); err != 0) return fail("write", err);
  // Without this, a crash after the rename could leave the target's name on a file whose content
  // never reached the disk.
  if (::fsync(fd.get()) != 0) return fail("sync", errno);
  // Released first so that the descriptor is not closed twice; some file systems report a failed
  // write only at close.
  if (::close(fd.release()) != 0) return fail("close", errno);
  return staged;
}

FileResult<> StagedFile::Commit() {
  if (tmp_.empty()) return Failure("rename", target_, ENOENT);
  // Readers see either the old file or the new one, never a part. The temporary file lies beside
  // the target because rename cannot cross file systems.
  if (::rename(tmp_.c_str(), target_.c_str()) != 0) {
    int err = errno;
    Discard();
    return Failure("rename", target_, err);
  }
  Placed();
  // Make the rename itself durable; a failure here no longer endangers the content.
  UniqueFd dir(::open(DirName(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The target is already replaced, so failing to open or sync the directory is not reported.
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

FileResult<bool> StagedFile::CommitIfAbsent() {
  if (tmp_.empty()) return Failure("rename", target_, ENOENT);
  // link() refuses an existing name where rename() would replace it, so of two processes racing
  // for the name one gets true and the other false.
  if (::link(tmp_.c_str(), target_.c_str()) != 0) {
    if (errno == EEXIST) {
      Discard();
      return false;
    }
    // A file system without hard links: a plain replacement.
    if (auto r = Commit(); !r) return std::unexpected(r.error());
    return true;
  }
  Discard();  // the content now lives under the target's name
  UniqueFd dir(::open(DirName(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

FileResult<OutputFile> OutputFile::OpenForAppend(const std::string& path) {
  // Created only where nothing is, links included (O_EXCL does not follow one), and then given
  // its bits, which the umask may have narrowed or, at 0, not at all.
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    return OutputFile(fd, true);
  }
  if (errno != EEXIST) return Failure("open", path, errno);
  fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    if (err == ENOENT && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return std::unexpected(FileError{FileError::Kind::kOther, "open", path,
                                       "a link to a file that does not exist, not created through it"});
    return Failure("open", path, err);
  }
  return OutputFile(fd, true);
}

FileResult<FileIdentity> OutputFile::Identity() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return Failure("stat", "", errno);
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// Not owned: destroying the object leaves the process's standard streams open.
OutputFile OutputFile::StandardOutput() { return OutputFile(STDOUT_FILENO, false); }
OutputFile OutputFile::StandardError() { return OutputFile(STDERR_FILENO, false); }

OutputFile::OutputFile(OutputFile&& o) noexcept
    : handle_(std::exchange(o.handle_, -1)), owned_(std::exchange(o.owned_, false)) {}

// The swap hands this object's former descriptor to `o`, whose destructor closes it if owned;
// assigning to itself changes nothing.
OutputFile& OutputFile::operator=(OutputFile&& o) noexcept {
  std::swap(handle_, o.handle_);
  std::swap(owned_, o.owned_);
  return *this;
}

OutputFile::~OutputFile() {
  if (owned_ && handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool OutputFile::WriteAll(std::string_view bytes) const {
  return handle_ >= 0 && WriteAllTo(static_cast<int>(handle_), bytes) == 0;
}

// Reports a close error that the destructor would drop. The handle is cleared first, so even after
// a failure a second call succeeds and the destructor does not close again. It does not look at
// owned_, so it closes a standard stream too.
Result<> OutputFile::Close() {
  if (handle_ < 0) return {};
  int fd = static_cast<int>(std::exchange(handle_, -1));
  if (::close(fd) != 0) return Fail(std::strerror(errno));
  return {};
}

// ---- directories and entries -------------------------------------------------------------------

FileResult<> CreateDirectories(const std::string& dir, unsigned mode) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Failure("mkdir", dir, ENOTDIR);
  }
  std::string parent = DirName(dir);
  // Missing parents are made from the top down: for "a/b/c" the calls go down to "a", then create
  // "a", "a/b" and "a/b/c" on the way back, all with `mode`. The root and "." end the recursion.
  if (parent != dir && parent != "." && parent != "/") {
    if (auto r = CreateDirectories(parent, mode); !r) return r;
  }
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0) {
    int err = errno;
    // Another process may have made the directory since the first stat, which is as good as making
    // it here.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Failure("mkdir", dir, err);
  }
  return {};
}

FileResult<std::vector<std::string>> ListDirectory(const std::string& dir) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return Failure("open", dir, errno);
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d.get())) {
    // The entry is valid only until the next readdir, so the name is copied into the list. The
    // order is whatever the file system gives.
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  return names;
}

FileResult<FileInfo> Stat(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Failure("stat", path, errno);
  return InfoOf(st);
}

// Describes a link itself, so it succeeds on a dangling link, where Stat reports not found.
FileResult<FileInfo> LinkStat(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Failure("lstat", path, errno);
  return InfoOf(st);
}

bool IsPathSeparator(char c) { return c == '/'; }
char PreferredPathSeparator() { return '/'; }
size_t PathRootLength(std::string_view path) { return path.starts_with('/') ? 1 : 0; }

bool FileNamesIgnoreCase() { return false; }
bool NameBelowTheGivenDirectory() { return false; }

FileResult<ResolvedFile> ResolveFile(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter. It
  // fails when the file does not exist.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::unexpected(SysError("open", path, errno));
  struct stat st;
  if (::stat(real.get(), &st) != 0) return std::unexpected(SysError("stat", path, errno));
  ResolvedFile out;
  out.path = real.get();
  // The same device and inode pair that InputFile::Identity gives for an open file.
  out.volume = static_cast<uint64_t>(st.st_dev);
  out.index = static_cast<uint64_t>(st.st_ino);
  return out;
}

}  // namespace base
