#include "base/platform/file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/platform/file_platform.h"
#include "base/platform/path_text.h"

namespace base {
namespace {

// The temporary files of staged replacements on disk right now, removed when the process exits
// normally: an error handler may end the process between Stage and Commit, and exit() runs no
// destructors of the objects on the stack.
class Temporaries {
 public:
  void Add(const std::string& path) {
    std::lock_guard g(m_);
    paths_.insert(path);
  }
  void Remove(const std::string& path) {
    std::lock_guard g(m_);
    paths_.erase(path);
  }
  ~Temporaries() {
    for (const auto& p : paths_) platform::RemoveFileQuietly(p);
  }

 private:
  std::mutex m_;
  std::set<std::string> paths_;
};

// Built on first use, by the first StagedFile, and destroyed during normal exit, which is when the
// leftover files are removed.
Temporaries& LiveTemporaries() {
  static Temporaries live;
  return live;
}

// Whether `name` is a temporary file name of a staged replacement of a file whose temporary
// files start with `prefix` (".<name>.tmp-"): the prefix and six letters or digits.
bool IsTemporaryName(std::string_view name, std::string_view prefix) {
  // The exact length is checked first, so the loop below sees six characters: for prefix
  // ".app.tmp-", the name ".app.tmp-a1B2c3" passes and ".app.tmp-a1B2c" does not.
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size())) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Where the name in `path` starts: after its last separator.
size_t NameStart(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return i;
  }
  return 0;
}

}  // namespace

std::string platform::TemporaryPrefix(const std::string& target) {
  // The temporary file stays in the target's directory, so that the later rename does not cross
  // file systems: "/etc/app.conf" gives "/etc/.app.conf.tmp-".
  const size_t name = NameStart(target);
  return target.substr(0, name) + "." + target.substr(name) + ".tmp-";
}

std::string FileError::Text() const { return op + " " + path + ": " + reason; }

std::string FileError::LowerText() const {
  std::string lowered = reason;
  // "No such file" becomes "no such file", while a reason starting with two capitals, such as
  // "EOF", is left alone.
  if (!lowered.empty() && lowered[0] >= 'A' && lowered[0] <= 'Z' &&
      !(lowered.size() > 1 && lowered[1] >= 'A' && lowered[1] <= 'Z')) {
    lowered[0] = static_cast<char>(lowered[0] - 'A' + 'a');
  }
  return op + " " + path + ": " + lowered;
}

// The source is left with -1, which holds nothing, so the handle has one owner.
InputFile::InputFile(InputFile&& o) noexcept : handle_(std::exchange(o.handle_, -1)), path_(std::move(o.path_)) {}

InputFile& InputFile::operator=(InputFile&& o) noexcept {
  // Swapping hands this object's old handle to `o`, whose destructor then deals with it;
  // self-assignment changes nothing.
  std::swap(handle_, o.handle_);
  std::swap(path_, o.path_);
  return *this;
}

PageBuffer::PageBuffer(PageBuffer&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), capacity_(std::exchange(o.capacity_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& o) noexcept {
  std::swap(data_, o.data_);
  std::swap(capacity_, o.capacity_);
  return *this;
}

FileResult<std::string> InputFile::ReadToEnd() {
  std::string out;
  char buf[65536];
  for (;;) {
    auto n = Read(buf, sizeof buf);
    // An error drops the bytes gathered so far.
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

FileResult<FileBytes> ReadWholeFile(const std::string& path, uint64_t limit) {
  auto file = InputFile::Open(path);
  if (!file) return std::unexpected(file.error());
  return ReadWholeFile(*file, limit);
}

FileResult<> CheckBeforeReading(const InputFile& file, uint64_t limit) {
  const std::string& path = file.path();
  // The device check comes before the size check because a device can report size 0 and would pass
  // any limit.
  auto device = file.IsDevice();
  if (!device) return std::unexpected(device.error());
  if (*device) return std::unexpected(FileError{FileError::Kind::kOther, "read", path, "is a device, not a file"});
  auto size = file.Size();
  if (!size) return std::unexpected(size.error());
  if (*size > limit) {
    return std::unexpected(FileError{FileError::Kind::kTooLarge, "read", path,
                                     "larger than the limit of " + std::to_string(limit) + " bytes"});
  }
  return {};
}

FileResult<uint64_t> ReadInChunks(InputFile& file, size_t chunk, uint64_t limit,
                                  const std::function<void(std::string_view piece)>& each) {
  if (auto checked = CheckBeforeReading(file, limit); !checked) return std::unexpected(checked.error());
  std::vector<char> buf(std::max<size_t>(chunk, 1));
  uint64_t total = 0;
  for (bool end = false; !end;) {
    size_t filled = 0;
    while (filled < buf.size()) {
      auto n = file.Read(buf.data() + filled, buf.size() - filled);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) {
        end = true;
        break;
      }
      filled += *n;
      if (total + filled > limit) {
        return std::unexpected(FileError{FileError::Kind::kTooLarge, "read", file.path(),
                                         "larger than the limit of " + std::to_string(limit) + " bytes"});
      }
    }
    total += filled;
    if (filled > 0) each(std::string_view(buf.data(), filled));
  }
  return total;
}

FileResult<FileBytes> ReadWholeFile(InputFile& file, uint64_t limit) {
  const std::string& path = file.path();
  if (auto checked = CheckBeforeReading(file, limit); !checked) return std::unexpected(checked.error());
  // From here the size only chooses the first buffer; the loop below enforces the limit on the
  // bytes actually read.
  auto size = file.Size();
  if (!size) return std::unexpected(size.error());
  const auto noMemory = [&] {
    return std::unexpected(FileError{FileError::Kind::kOther, "read", path, std::strerror(ENOMEM)});
  };
  const auto tooLarge = [&] {
    return std::unexpected(FileError{FileError::Kind::kTooLarge, "read", path,
                                     "larger than the limit of " + std::to_string(limit) + " bytes"});
  };
  // One byte beyond the limit is room enough to see that a file does not end within it.
  const size_t most = limit < SIZE_MAX / 2 ? static_cast<size_t>(limit) + 1 : SIZE_MAX / 2;
  FileBytes out;
  // A 100-byte file gets 101 bytes, and the spare one lets the next read return 0 without growing.
  // Size 0 may mean a pipe, so it starts at 65536. With a limit of 100, `most` is 101 and caps
  // either choice.
  out.buffer = PageBuffer(std::min(*size > 0 ? static_cast<size_t>(*size) + 1 : 65536, most));
  if (!out.buffer.data()) return noMemory();
  for (;;) {
    // Making room before each read keeps the requested length above zero, so a result of 0 can
    // only mean the end of the file. A buffer full at `most` already holds a byte more than the
    // limit allows.
    if (out.size == out.buffer.capacity()) {
      if (out.size >= most) return tooLarge();
      PageBuffer grown(std::min(out.buffer.capacity() * 2, most));
      if (!grown.data()) return noMemory();
      std::memcpy(grown.data(), out.buffer.data(), out.size);
      out.buffer = std::move(grown);
    }
    auto n = file.Read(out.buffer.data() + out.size, out.buffer.capacity() - out.size);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    out.size += *n;
  }
  return out;
}

// ---- staged replacements ----------------------------------------------------------------------

FileResult<> WriteFileAtomically(const std::string& path, std::string_view bytes, std::optional<unsigned> mode,
                                 LinkAtPath link) {
  auto staged = StagedFile::Stage(path, bytes, mode, link);
  if (!staged) return std::unexpected(staged.error());
  return staged->Commit();
}

StagedFile::StagedFile(std::string tmp, std::string target, std::unique_ptr<SignalHold> hold)
    : tmp_(std::move(tmp)), target_(std::move(target)), hold_(std::move(hold)) {
  // Registered from construction on, so an exit() before Commit still removes the file.
  LiveTemporaries().Add(tmp_);
}

// Emptying the source's `tmp_` keeps its destructor from deleting the file now owned here. The set
// is keyed by path, so it needs no update.
StagedFile::StagedFile(StagedFile&& o) noexcept
    : tmp_(std::exchange(o.tmp_, {})), target_(std::move(o.target_)), hold_(std::move(o.hold_)) {}

StagedFile& StagedFile::operator=(StagedFile&& o) noexcept {
  // Without this test, self-assignment would discard the very file it should keep.
  if (this != &o) {
    Discard();
    tmp_ = std::exchange(o.tmp_, {});
    target_ = std::move(o.target_);
    hold_ = std::move(o.hold_);
  }
  return *this;
}

StagedFile::~StagedFile() { Discard(); }

void StagedFile::Discard() {
  if (!tmp_.empty()) {
    // Deleted first and unregistered second, so the path is listed for as long as the file may
    // exist.
    platform::RemoveFileQuietly(tmp_);
    LiveTemporaries().Remove(tmp_);
    tmp_.clear();
  }
  hold_.reset();  // only now may a held signal end the process
}

// Leaves `hold_` in place: signals stay held until the object is destroyed or assigned over.
void StagedFile::Placed() {
  LiveTemporaries().Remove(tmp_);
  tmp_.clear();
}

void RemoveStaleTemporaries(const std::string& path) {
  // Links are followed because temporary files lie beside the file finally pointed to, not beside
  // the link. Cleaning is best effort: any failure here just ends it silently.
  auto resolved = platform::FollowLinks(path);
  if (!resolved) return;
  const std::string prefix = platform::TemporaryPrefix(*resolved);
  const size_t nameStart = NameStart(prefix);
  const std::string dirPrefix = prefix.substr(0, nameStart);  // "" or the directory and a separator
  // The directory to list: a root keeps its separator ("/", "C:\"), any other loses it.
  std::string dir = dirPrefix;
  // For "/etc/app.conf", `dirPrefix` is "/etc/" and `dir` becomes "/etc"; for a bare "app.conf"
  // they are "" and ".".
  if (dir.empty())
    dir = ".";
  else if (dir.size() > PathRootLength(dir))
    dir.pop_back();
  auto names = ListDirectory(dir);
  if (!names) return;
  for (const auto& name : *names) {
    if (!IsTemporaryName(name, std::string_view(prefix).substr(nameStart))) continue;
    const std::string stale = dirPrefix + name;
    // LinkStat does not follow links, so a symbolic link or directory that happens to have a
    // matching name is left alone.
    if (auto info = LinkStat(stale); info && info->type == FileType::kRegular) platform::RemoveFileQuietly(stale);
  }
}

}  // namespace base
