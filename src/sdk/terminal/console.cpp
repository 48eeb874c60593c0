#include "sdk/terminal/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <streambuf>

namespace sdk::terminal {
namespace {

class DescriptorBuf final : public std::streambuf {
 public:
  explicit DescriptorBuf(int fd) : fd_(fd) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    char c = traits_type::to_char_type(ch);
    return WriteAll(&c, 1) ? ch : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override { return WriteAll(s, n) ? n : 0; }

 private:
  bool WriteAll(const char* s, std::streamsize n) {
    std::fflush(stdout);
    while (n > 0) {
      ssize_t written = ::write(fd_, s, static_cast<size_t>(n));
      if (written < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      s += written;
      n -= written;
    }
    return true;
  }

  int fd_;
};

}  // namespace

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

std::ostream& StdoutWriter() {
  static DescriptorBuf buf(STDOUT_FILENO);
  static std::ostream stream(&buf);
  return stream;
}

}  // namespace sdk::terminal
