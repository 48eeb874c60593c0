#include "sdk/trace/logger.h"

#include <mutex>
#include <utility>

#include "base/platform/file.h"
#include "base/strings.h"
#include "sdk/i18n/t.h"

namespace sdk::trace {
namespace {

bool IsText(const base::Arg& a) { return std::holds_alternative<std::string>(a.value()); }

std::string DefaultForm(const base::Arg& a) { return base::Sprintf("%v", {a}); }

// Writes each entry with one write call under its own lock. Write errors while tracing are
// ignored.
class loggerImpl final : public PrinterCloser {
 public:
  explicit loggerImpl(base::platform::OutputFile out) : out_(std::move(out)) {}

  void Print(const std::vector<base::Arg>& values) override {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
      // The values "a", 1, 2, "b" give "a1 2b": only 1 and 2 are both non-texts.
      if (i > 0 && !IsText(values[i - 1]) && !IsText(values[i])) text.push_back(' ');
      text += DefaultForm(values[i]);
    }
    Entry(std::move(text));
  }
  void Printf(std::string_view format, const std::vector<base::Arg>& values) override {
    Entry(base::Sprintf(format, values));
  }
  void Println(const std::vector<base::Arg>& values) override {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) text.push_back(' ');
      text += DefaultForm(values[i]);
    }
    // Always a line break of its own, so a value ending in "\n" leaves an empty line behind it.
    text.push_back('\n');
    Entry(std::move(text));
  }
  bool Enabled() const override { return true; }

  void BeginEntry() override {
    mu_.lock();
    lastPieceEndsLine_ = false;
    pieceWritten_ = false;
  }
  void WritePiece(std::string_view piece) override {
    // Skipping an empty piece keeps the record of the last real one and avoids calling back() on
    // an empty view.
    if (piece.empty()) return;
    out_.WriteAll(piece);
    pieceWritten_ = true;
    lastPieceEndsLine_ = piece.back() == '\n';
  }
  void EndEntry() override {
    // An entry with no pieces becomes an empty line, as an empty text does in Entry.
    if (!pieceWritten_ || !lastPieceEndsLine_) out_.WriteAll("\n");
    mu_.unlock();
  }

  base::Result<> Close() override { return out_.Close(); }

 private:
  void Entry(std::string text) {
    // The empty test must come first, because back() needs at least one character.
    if (text.empty() || text.back() != '\n') text.push_back('\n');
    std::lock_guard<std::mutex> lock(mu_);
    out_.WriteAll(text);
  }

  base::platform::OutputFile out_;
  std::mutex mu_;
  bool lastPieceEndsLine_ = false;
  bool pieceWritten_ = false;
};

FileRefusal& Refusal() {
  static FileRefusal refusal;
  return refusal;
}

}  // namespace

std::shared_ptr<Printer> NewLogger(std::string_view setting) {
  std::string lower = base::AsciiLower(setting);
  if (lower.empty() || lower == "false") return std::make_shared<NullLogger>();
  if (lower == "true") return std::make_shared<loggerImpl>(base::platform::OutputFile::StandardError());
  return NewFileLogger(std::string(setting));
}

void SetFileRefusal(FileRefusal refusal) { Refusal() = std::move(refusal); }

std::shared_ptr<PrinterCloser> NewFileLogger(const std::string& path) {
  auto file = base::platform::OutputFile::OpenForAppend(path);
  std::string reason;
  if (!file) {
    reason = file.error().Text();
  } else {
    auto opened = Refusal() ? file->Identity() : base::platform::FileResult<base::platform::FileIdentity>();
    std::optional<std::string> refused = Refusal() && opened ? Refusal()(path, *opened) : std::nullopt;
    if (!refused) return std::make_shared<loggerImpl>(std::move(*file));
    reason = *refused;  // closed unwritten as `file` goes
  }
  auto printer = std::make_shared<loggerImpl>(base::platform::OutputFile::StandardError());
  std::string entry = i18n::T("An error occurred when creating log file '{{.Path}}':\n{{.Error}}\n\n",
                              {{"Path", path}, {"Error", reason}});
  printer->BeginEntry();
  printer->WritePiece(entry);
  printer->EndEntry();
  return printer;
}

// Returns a reference so that callers can replace the printer by assigning to it. The lock inside
// a printer does not cover that assignment.
std::shared_ptr<Printer>& Logger() {
  static std::shared_ptr<Printer> current = std::make_shared<NullLogger>();
  return current;
}

}  // namespace sdk::trace
