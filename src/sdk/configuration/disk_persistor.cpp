#include "sdk/configuration/disk_persistor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/unique_fd.h"
#include "sdk/configuration/config_helpers.h"

namespace sdk::configuration {
namespace {

// "op path: reason", the reason in lower case as the rest of the tool words its messages.
base::Error SysError(const std::string& op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' && !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z')) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return base::Error(op + " " + path + ": " + reason);
}

std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates `dir` and every missing parent with `mode`; an existing directory is fine.
base::Result<> MkdirAll(const std::string& dir, mode_t mode) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(SysError("mkdir", dir, ENOTDIR));
  }
  std::string parent = DirName(dir);
  if (parent != dir && parent != "." && parent != "/") {
    if (auto r = MkdirAll(parent, mode); !r) return r;
  }
  if (::mkdir(dir.c_str(), mode) != 0) {
    int err = errno;
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(SysError("mkdir", dir, err));
  }
  return {};
}

// Follows symbolic links from `path` to the final name, which need not exist yet.
base::Result<std::string> ResolveLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::unexpected(SysError("readlink", path, errno));
    std::string target(buf.data(), static_cast<size_t>(n));
    path = target.starts_with('/') ? target : DirName(path) + "/" + target;
  }
  return std::unexpected(SysError("open", path, ELOOP));
}

base::Result<std::string> ReadAll(int fd, const std::string& path) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(SysError("read", path, errno));
    }
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

base::Result<> WriteFileAtomically(const std::string& path, std::string_view bytes, std::optional<unsigned> forcedMode) {
  auto resolved = ResolveLinks(path);
  if (!resolved) return std::unexpected(resolved.error());
  const std::string& target = *resolved;

  mode_t mode = 0600;
  struct stat old;
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed) mode = old.st_mode & 07777;
  if (forcedMode) mode = static_cast<mode_t>(*forcedMode);

  std::string tmpl = DirName(target) + "/." + target.substr(target.rfind('/') + 1) + ".tmp-XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  base::UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));  // created 0600, owner only, whatever the umask
  if (fd.get() < 0) return std::unexpected(SysError("open", target, errno));
  const std::string tmp(name.data());

  auto fail = [&](const std::string& op, int err) -> base::Result<> {
    ::close(fd.release());
    ::unlink(tmp.c_str());
    return std::unexpected(SysError(op, target, err));
  };

  if (existed && old.st_uid != ::geteuid()) {
    // Keep the file's owner when we are allowed to (running as root for another user).
    if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
      // Not permitted: the file becomes ours, which is what a plain rewrite would also give.
    }
  }
  if (::fchmod(fd.get(), mode) != 0) return fail("chmod", errno);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("write", errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail("sync", errno);
  if (::close(fd.release()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(SysError("close", target, err));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(SysError("rename", target, err));
  }
  // Make the rename itself durable; a failure here no longer endangers the content.
  base::UniqueFd dir(::open(DirName(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

bool DiskPersistor::Exists() const { return FileExists(filePath); }

base::Result<> DiskPersistor::Load(DataInterface& data) {
  if (auto r = MkdirAll(DirName(filePath), 0700); !r) return r;

  base::UniqueFd fd = base::OpenForReading(filePath.c_str());
  if (fd.get() < 0) {
    int err = errno;
    if (err != ENOENT) return std::unexpected(SysError("open", filePath, err));
    auto bytes = data.Marshal();
    if (!bytes) return std::unexpected(bytes.error());
    return WriteFileAtomically(filePath, *bytes);
  }
  auto bytes = ReadAll(fd.get(), filePath);
  if (!bytes) return std::unexpected(bytes.error());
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
