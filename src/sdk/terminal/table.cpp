#include "sdk/terminal/table.h"

#include <algorithm>

#include "base/platform/env.h"
#include "base/unicode.h"
#include "sdk/configuration/env_vars.h"
#include "sdk/terminal/color.h"
#include "sdk/terminal/console.h"

namespace sdk::terminal {

size_t DisplayWidth(std::string_view text) { return base::unicode::TextWidth(Decolorize(text), EastAsianWidthMode()); }

bool EastAsianWidthMode(const std::optional<std::string>& override, unsigned codePage) {
  if (override == "1") return true;
  if (override == "0") return false;
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 51932;
}

bool EastAsianWidthMode() {
  static const bool on =
      EastAsianWidthMode(configuration::SdkSetting(configuration::kSettingEastAsianWidth), ConsoleOutputCodePage());
  return on;
}

// maxSizes takes its size from the member headers, as h has already been moved from; headers must
// therefore stay declared before maxSizes.
PrintableTable::PrintableTable(std::ostream& w, std::vector<std::string> h)
    : writer(&w), headers(std::move(h)), maxSizes(headers.size(), 0) {}

void PrintableTable::Add(const std::vector<std::string>& row) {
  std::vector<std::vector<std::string>> lines;
  size_t height = 0;
  for (const std::string& cell : row) {
    std::vector<std::string> cellLines;
    size_t start = 0;
    // "x\nyz" gives "x" and "yz", and an empty cell still gives one empty line. Only a row without
    // cells has height 0 and stores nothing.
    for (;;) {
      size_t end = cell.find('\n', start);
      cellLines.push_back(cell.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    height = std::max(height, cellLines.size());
    lines.push_back(std::move(cellLines));
  }
  for (size_t i = 0; i < height; ++i) {
    std::vector<std::string> stored;
    stored.reserve(lines.size());
    // The empty text keeps the cells to the right at their own column index.
    for (const auto& cellLines : lines) stored.push_back(i < cellLines.size() ? cellLines[i] : std::string());
    rows.push_back(std::move(stored));
  }
}

void PrintableTable::MeasureRow(const std::vector<std::string>& row) {
  for (size_t k = 0; k < row.size() && k < maxSizes.size(); ++k)
    maxSizes[k] = std::max(maxSizes[k], DisplayWidth(row[k]));
}

void PrintableTable::PrintRow(const std::vector<std::string>& row, bool isHeader) {
  std::string line;
  for (size_t k = 0; k < row.size(); ++k) {
    std::string cell;
    if (isHeader)
      cell = HeaderColor(row[k]);
    else if (k == 0)
      cell = TableContentHeaderColor(row[k]);
    else
      cell = row[k];
    line += cell;
    // Filler up to the column width for every column but the last; cells beyond the header
    // count have no column width and get none either.
    if (k + 1 < maxSizes.size()) {
      size_t width = DisplayWidth(row[k]);
      if (width < maxSizes[k]) line.append(maxSizes[k] - width, ' ');
    }
    line += "   ";
  }
  line.push_back('\n');
  // A stream in a failed state ignores writes; clearing it lets this line be tried even if an
  // earlier one failed.
  writer->clear();
  writer->write(line.data(), static_cast<std::streamsize>(line.size()));
  writer->flush();
  writer->clear();
}

void PrintableTable::Print() {
  MeasureRow(headers);
  for (const auto& row : rows) MeasureRow(row);
  if (!headerPrinted) {
    PrintRow(headers, true);
    headerPrinted = true;
  }
  for (const auto& row : rows) PrintRow(row, false);
  rows.clear();
}

}  // namespace sdk::terminal
