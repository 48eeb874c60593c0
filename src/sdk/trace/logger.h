// Trace printers: tracing is switched by the user's trace setting and never changes what the
// program does, it only adds output on standard error or in a trace file.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/result.h"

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

// Appends to `path` (created 0666 minus umask). When it cannot be opened, writes the translated
// creation-error entry to standard error and returns a standard-error printer.
std::shared_ptr<PrinterCloser> NewFileLogger(const std::string& path);

// The process-wide current printer; a NullLogger until replaced. Replaced, never closed.
std::shared_ptr<Printer>& Logger();

}  // namespace sdk::trace
