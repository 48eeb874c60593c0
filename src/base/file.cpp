/*
 * Reads files into memory on top of the platform's Open, Size, IsDevice and Read, and words file
 * errors. ReadWholeFile refuses devices and sizes over the limit before it allocates, then fills a
 * PageBuffer, doubled when full, until Read returns 0. The reported size is only a first guess;
 * Read decides where the file ends.
 */
#include "base/file.h"

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace base {

std::string FileError::Text() const { return op + " " + path + ": " + reason; }

// Lowers the first letter unless a second capital follows: "Permission denied" becomes "permission
// denied", while a reason that opens with an acronym stays as it is.
std::string FileError::LowerText() const {
  std::string lowered = reason;
  if (!lowered.empty() && lowered[0] >= 'A' && lowered[0] <= 'Z' &&
      !(lowered.size() > 1 && lowered[1] >= 'A' && lowered[1] <= 'Z')) {
    lowered[0] = static_cast<char>(lowered[0] - 'A' + 'a');
  }
  return op + " " + path + ": " + lowered;
}

InputFile::InputFile(InputFile&& o) noexcept : handle_(std::exchange(o.handle_, -1)), path_(std::move(o.path_)) {}

// Swapping leaves the old handle with the source, whose destructor closes it.
InputFile& InputFile::operator=(InputFile&& o) noexcept {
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
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

FileResult<FileBytes> ReadWholeFile(const std::string& path, uint64_t limit) {
  auto file = InputFile::Open(path);
  if (!file) return std::unexpected(file.error());
  auto device = file->IsDevice();
  if (!device) return std::unexpected(device.error());
  if (*device) return std::unexpected(FileError{FileError::Kind::kOther, "read", path, "is a device, not a file"});
  auto size = file->Size();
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
  if (*size > limit) return tooLarge();
  FileBytes out;
  // The spare byte lets the last Read report the end without growing: a size of 100 gives 101
  // bytes. Size 0 can also mean unknown, so reading starts with up to 65536.
  out.buffer = PageBuffer(std::min(*size > 0 ? static_cast<size_t>(*size) + 1 : 65536, most));
  if (!out.buffer.data()) return noMemory();
  for (;;) {
    if (out.size == out.buffer.capacity()) {
      // With a limit of 10, most is 11: a full buffer proves an eleventh byte, while a file of 10
      // leaves room for the Read that returns 0.
      if (out.size >= most) return tooLarge();
      PageBuffer grown(std::min(out.buffer.capacity() * 2, most));
      if (!grown.data()) return noMemory();
      std::memcpy(grown.data(), out.buffer.data(), out.size);
      out.buffer = std::move(grown);
    }
    auto n = file->Read(out.buffer.data() + out.size, out.buffer.capacity() - out.size);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    out.size += *n;
  }
  return out;
}

}  // namespace base
