#include <cstdio>
#include <ostream>

#include "sdk/terminal/console.h"
#include "sdk/terminal/stdout_buf.h"

namespace sdk::terminal {

StdoutBuf::int_type StdoutBuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  char c = traits_type::to_char_type(ch);
  return FlushedWrite(std::string_view(&c, 1)) ? ch : traits_type::eof();
}

std::streamsize StdoutBuf::xsputn(const char* s, std::streamsize n) {
  return FlushedWrite(std::string_view(s, static_cast<size_t>(n))) ? n : 0;
}

bool StdoutBuf::FlushedWrite(std::string_view bytes) {
  std::fflush(stdout);
  return Write(bytes);
}

std::ostream& StdoutWriter() {
  static std::ostream stream(&PlatformStdoutBuf());
  return stream;
}

}  // namespace sdk::terminal
