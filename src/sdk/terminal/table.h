// Printable tables: rows of text lined up in columns under a header row. Widths are measured in
// terminal columns with colour sequences ignored, so coloured cells and East Asian characters
// line up.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace sdk::terminal {

// Terminal columns `text` takes once its colour sequences are removed: 0 for non-printing,
// combining and unassigned code points, 2 for East Asian wide and fullwidth characters and
// emoji, 2 for characters of ambiguous East Asian width in East Asian mode
// (EastAsianWidthMode()), 1 otherwise. A byte that is not part of valid UTF-8 counts as one
// column, as a terminal shows it as one replacement character.
size_t DisplayWidth(std::string_view text);

// East Asian mode, decided on first use and fixed for the rest of the run: the environment
// override NIMBRA_EAST_ASIAN_WIDTH (configuration::SdkSetting) and the console's output code page (ConsoleOutputCodePage()).
bool EastAsianWidthMode();

// The decision: `override` (the value of NIMBRA_EAST_ASIAN_WIDTH, nullopt when unset) "1" turns the
// mode on and "0" off; any other value, or none, leaves it to `codePage`: on for 932 (Japanese),
// 936 (simplified Chinese), 949 (Korean), 950 (traditional Chinese) and 51932 (EUC-JP).
bool EastAsianWidthMode(const std::optional<std::string>& override, unsigned codePage);

class Table {
 public:
  virtual ~Table() = default;

  // Stores one logical row. Each cell is split at "\n"; the row becomes as many stored rows as
  // its tallest cell has lines, shorter cells contributing empty texts. No cells: nothing.
  virtual void Add(const std::vector<std::string>& row) = 0;

  // Writes the header line (on the first call only) and every row stored since the last call,
  // one write per line, then forgets those rows. Column widths only ever grow, so later prints
  // line up with what is already on the screen as far as the new widths allow.
  virtual void Print() = 0;
};

// The table implementation. The column count is the number of headers; a row may have fewer
// cells (the missing ones are not printed). A row with more cells keeps them: they are printed
// after the others without filler spaces, so nothing the caller added is lost.
class PrintableTable final : public Table {
 public:
  // `writer` must outlive the table; it is not owned.
  PrintableTable(std::ostream& writer, std::vector<std::string> headers);

  void Add(const std::vector<std::string>& row) override;
  void Print() override;

 private:
  void MeasureRow(const std::vector<std::string>& row);
  void PrintRow(const std::vector<std::string>& row, bool isHeader);

  std::ostream* writer;
  std::vector<std::string> headers;
  bool headerPrinted = false;
  std::vector<size_t> maxSizes;
  std::vector<std::vector<std::string>> rows;
};

}  // namespace sdk::terminal
