#include "base/platform/file.h"
#include "sdk/terminal/console.h"
#include "sdk/terminal/stdout_buf.h"

namespace sdk::terminal {
namespace {

// Terminals here interpret the UI's colour sequences themselves: bytes pass through unchanged.
class PassThroughBuf final : public StdoutBuf {
 protected:
  bool Write(std::string_view bytes) override { return out_.WriteAll(bytes); }

 private:
  base::OutputFile out_ = base::OutputFile::StandardOutput();
};

}  // namespace

StdoutBuf& PlatformStdoutBuf() {
  static PassThroughBuf buf;
  return buf;
}

unsigned ConsoleOutputCodePage() { return 0; }

}  // namespace sdk::terminal
