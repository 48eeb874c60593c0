#include "sdk/terminal/console.h"

#include <cstdio>
#include <streambuf>

#include "base/file.h"

namespace sdk::terminal {
namespace {

// Terminals here interpret the UI's colour sequences themselves: bytes pass through unchanged.
class StdoutBuf final : public std::streambuf {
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
    return out_.WriteAll(std::string_view(s, static_cast<size_t>(n)));
  }

  base::OutputFile out_ = base::OutputFile::StandardOutput();
};

}  // namespace

std::ostream& StdoutWriter() {
  static StdoutBuf buf;
  static std::ostream stream(&buf);
  return stream;
}

unsigned ConsoleOutputCodePage() { return 0; }

}  // namespace sdk::terminal
