// The stream buffer behind StdoutWriter(): unbuffered, each write of the stream flushes the C
// stdio buffer of standard output first and then goes out whole, so output through it stays in
// order with std::cout and printf. console.cpp says how bytes reach standard output (through the
// platform's console, base/platform/console.h, when there is one).
#pragma once

#include <streambuf>
#include <string_view>

namespace sdk::terminal {

class StdoutBuf : public std::streambuf {
 protected:
  int_type overflow(int_type ch) final;
  std::streamsize xsputn(const char* s, std::streamsize n) final;

  // Writes all of `bytes` to standard output; false when a write failed.
  virtual bool Write(std::string_view bytes) = 0;

 private:
  bool FlushedWrite(std::string_view bytes);
};

// The platform's buffer, made on first use and kept for the life of the process.
StdoutBuf& PlatformStdoutBuf();

}  // namespace sdk::terminal
