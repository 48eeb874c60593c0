// Trace printers: tracing is switched by the user's trace setting and never changes what the
// program does, it only adds output on standard error or in a trace file.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/result.h"

namespace base::platform {
struct FileIdentity;  // base/platform/file.h
}  // namespace base::platform

namespace sdk::trace {

class Printer {
 public:
  virtual ~Printer() = default;
  // The values in their default form, a blank between two neighbours only when neither is a text.
  virtual void Print(const std::vector<base::Arg>& values) = 0;
  // `format` filled with the values (base::Sprintf).
  virtual void Printf(std::string_view format, const std::vector<base::Arg>& values) = 0;
  // The values in their default form separated by blanks.
  virtual void Println(const std::vector<base::Arg>& values) = 0;
  // Whether entries go anywhere; callers may skip building costly trace text when false.
  virtual bool Enabled() const = 0;

  // An entry written in pieces, for values too large to hold twice (a streamed request body).
  // Pieces of one entry are not interleaved with other entries of this printer; EndEntry
  // appends the final line break when the entry does not end in one.
  virtual void BeginEntry() = 0;
  virtual void WritePiece(std::string_view piece) = 0;
  virtual void EndEntry() = 0;

  void Println(std::string_view line) { Println(std::vector<base::Arg>{base::Arg(line)}); }
};

class PrinterCloser : public Printer {
 public:
  virtual base::Result<> Close() = 0;
};

// Discards everything, without formatting the values.
class NullLogger final : public Printer {
 public:
  void Print(const std::vector<base::Arg>&) override {}
  void Printf(std::string_view, const std::vector<base::Arg>&) override {}
  void Println(const std::vector<base::Arg>&) override {}
  bool Enabled() const override { return false; }
  void BeginEntry() override {}
  void WritePiece(std::string_view) override {}
  void EndEntry() override {}
};

// Builds a printer from the trace setting (lower-cased for the decision): empty or "false"
// discards, "true" writes to standard error, anything else appends to that file path.
std::shared_ptr<Printer> NewLogger(std::string_view setting);

// Appends to `path` (a new file gets the permission bits 0600; base::platform::OutputFile::OpenForAppend).
// When it cannot be opened, or the file it opened is refused (SetFileRefusal), writes the
// translated creation-error entry to standard error and returns a standard-error printer.
std::shared_ptr<PrinterCloser> NewFileLogger(const std::string& path);

// Why the file that a trace path opened (`opened`, its identity) may take no trace text, as the
// reason of the creation-error entry; nothing when it may. Checked on the opened file, not on
// the name, which may be a link or be swapped meanwhile.
using FileRefusal =
    std::function<std::optional<std::string>(const std::string& path, const base::platform::FileIdentity& opened)>;

// Installs the check every later NewFileLogger makes (the plug-in refuses the host's own files,
// which hold its login); none by default.
void SetFileRefusal(FileRefusal refusal);

// The process-wide current printer; a NullLogger until replaced. Replaced, never closed.
std::shared_ptr<Printer>& Logger();

}  // namespace sdk::trace
