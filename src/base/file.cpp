#include "base/file.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace base {

std::string FileError::Text() const { return op + " " + path + ": " + reason; }

std::string FileError::LowerText() const {
  std::string lowered = reason;
  if (!lowered.empty() && lowered[0] >= 'A' && lowered[0] <= 'Z' &&
      !(lowered.size() > 1 && lowered[1] >= 'A' && lowered[1] <= 'Z')) {
    lowered[0] = static_cast<char>(lowered[0] - 'A' + 'a');
  }
  return op + " " + path + ": " + lowered;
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

FileResult<FileBytes> ReadWholeFile(const std::string& path) {
  auto file = InputFile::Open(path);
  if (!file) return std::unexpected(file.error());
  auto size = file->Size();
  if (!size) return std::unexpected(size.error());
  const auto noMemory = [&] {
    return std::unexpected(FileError{FileError::Kind::kOther, "read", path, std::strerror(ENOMEM)});
  };
  FileBytes out;
  out.buffer = PageBuffer(*size > 0 ? static_cast<size_t>(*size) + 1 : 65536);
  if (!out.buffer.data()) return noMemory();
  for (;;) {
    if (out.size == out.buffer.capacity()) {
      PageBuffer grown(out.buffer.capacity() * 2);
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
