#include "sdk/terminal/console.h"

#include <cstdio>
#include <memory>
#include <ostream>

#include "base/platform/console.h"
#include "base/platform/file.h"
#include "sdk/terminal/console_ansi.h"
#include "sdk/terminal/stdout_buf.h"

namespace sdk::terminal {
namespace {

// Standard output. When it is a console (Windows), text goes to the console as UTF-8 shown
// whatever the console's code page, and the UI's colour sequences become console text
// attributes; otherwise (a terminal that reads escape sequences itself, a pipe, a file) the bytes
// are written unchanged.
class ConsoleBuf final : public StdoutBuf {
 public:
  ConsoleBuf()
      : console_(base::platform::Console::ForStandardOutput()),
        translator_(console_ ? console_->InitialAttributes() : uint16_t{0}) {}

 protected:
  bool Write(std::string_view bytes) override {
    return console_ ? Play(translator_.Feed(bytes)) : out_.WriteAll(bytes);
  }
  int sync() override { return console_ && !Play(translator_.Finish()) ? -1 : 0; }

 private:
  bool Play(const std::vector<ConsoleStep>& steps) {
    bool ok = true;
    for (const ConsoleStep& step : steps) {
      if (step.setAttributes) {
        ok = console_->SetAttributes(step.attributes) && ok;
      } else if (!console_->WriteUtf8(step.text)) {
        return false;
      }
    }
    return ok;
  }

  std::unique_ptr<base::platform::Console> console_;
  base::platform::OutputFile out_ = base::platform::OutputFile::StandardOutput();
  AnsiTranslator translator_;
};

}  // namespace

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

StdoutBuf& PlatformStdoutBuf() {
  static ConsoleBuf buf;
  return buf;
}

std::ostream& StdoutWriter() {
  static std::ostream stream(&PlatformStdoutBuf());
  return stream;
}

unsigned ConsoleOutputCodePage() { return base::platform::ConsoleOutputCodePage(); }

}  // namespace sdk::terminal
