/*
 * Checks how text width is counted and the exact text of printed tables, including the three
 * blanks after each cell. Tables come from the fixture's UI and write to out_, which is not
 * emptied between prints, so a later expectation contains the earlier output too.
 */
#include "sdk/terminal/table.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sdk/terminal/color.h"
#include "sdk/terminal/ui.h"

namespace sdk::terminal {
namespace {

// Only the exact texts "1" and "0" override. An empty value, "yes", "true" and " 1" all fall
// through to the code page, so "true" is on with 950 but "yes" is off with 0.
TEST(DisplayWidthTest, EastAsianModeFromTheOverrideOrTheConsoleCodePage) {
  struct Case {
    std::optional<std::string> override;
    unsigned codePage;
    bool on;
  } const kCases[] = {
      {std::nullopt, 0, false},  {std::nullopt, 437, false},  {std::nullopt, 65001, false},
      {std::nullopt, 932, true}, {std::nullopt, 936, true},   {std::nullopt, 949, true},
      {std::nullopt, 950, true}, {std::nullopt, 51932, true}, {"1", 0, true},
      {"1", 437, true},          {"0", 932, false},           {"0", 0, false},
      {"", 932, true},           {"yes", 0, false},           {"true", 950, true},
      {" 1", 0, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EastAsianWidthMode(c.override, c.codePage), c.on) << c.override.value_or("(unset)") << " " << c.codePage;
  }
}

TEST(DisplayWidthTest, CountsTerminalColumns) {
  struct Case {
    const char* text;
    size_t width;
  } const kCases[] = {
      {"", 0},
      {"abc", 3},
      {"\xe4\xb8\xad\xe6\x96\x87", 4},              // two CJK ideographs
      {"\xef\xbc\xa1", 2},                          // fullwidth A
      {"\xf0\x9f\x98\x80", 2},                      // emoji
      {"e\xcc\x81", 1},                             // e + combining acute accent
      {"a\x07", 1},                                 // control character
      {"\xcd\xb8", 0},                              // unassigned U+0378
      {"a\xff", 2},                                 // invalid byte: one replacement column
      {"\x1b[1;33mab\x1b[0m", 2},                   // colour sequences take no room
      {"\x1b[1;36m\xe4\xb8\xad\x1b[0m\x1b[2K", 2},  // also around wide text, and an erase sequence
  };
  for (const auto& c : kCases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
}

class TableTest : public testing::Test {
 protected:
  void SetUp() override { InitColorSupport(false); }
  void TearDown() override { InitColorSupport(false); }

  std::istringstream in_;
  std::ostringstream out_;
  // Declared after the streams because its initialiser takes references to them.
  std::unique_ptr<UI> ui_ = NewUI(in_, out_);
};

TEST_F(TableTest, HeaderOnlyOnceAndNothingWithoutRows) {
  auto table = ui_->Table({"name", "state"});
  // A print without rows still writes the header; the second one has nothing left to write.
  table->Print();
  EXPECT_EQ(out_.str(), "name   state   \n");
  table->Print();
  EXPECT_EQ(out_.str(), "name   state   \n");
}

// "x" gets three blanks to reach the width of "abcd" and then three as separator, six in all. "y"
// gets only the separator, although its header is five wide.
TEST_F(TableTest, FillerSpacesUpToTheColumnWidthExceptInTheLastColumn) {
  auto table = ui_->Table({"abcd", "abcde"});
  table->Add({"x", "y"});
  table->Print();
  EXPECT_EQ(out_.str(),
            "abcd   abcde   \n"
            "x      y   \n");
}

TEST_F(TableTest, MultiLineCellsBecomeSeveralRows) {
  auto table = ui_->Table({"a", "b", "c"});
  // The first column becomes two wide because of "yz", the second stays at one. In the row with
  // "last", the two empty cells therefore take 2 + 3 and 1 + 3 blanks, nine in all.
  table->Add({"x\nyz", "w"});
  table->Add({});  // stores nothing
  table->Add({"", "", "last"});
  table->Print();
  EXPECT_EQ(out_.str(),
            "a    b   c   \n"
            "x    w   \n"  // a short row prints only its own cells
            "yz       \n"
            "         last   \n");
}

TEST_F(TableTest, WideAndColouredCellsLineUpByVisibleWidth) {
  // Six bytes but four columns. "def" below fills three of them and needs one filler blank,
  // however many bytes its colour sequences add.
  auto table = ui_->Table({"\xe4\xb8\xad\xe6\x96\x87", "v"});  // header of width 4
  table->Add({"a", "1"});
  table->Add({CommandColor("bc"), "2"});
  table->Add({"\x1b[1;33mdef\x1b[0m", "3"});  // raw sequences even with colours off
  table->Print();
  EXPECT_EQ(out_.str(),
            "\xe4\xb8\xad\xe6\x96\x87   v   \n"
            "a      1   \n"
            "bc     2   \n"
            "\x1b[1;33mdef\x1b[0m    3   \n");
}

TEST_F(TableTest, LaterPrintsKeepWidthsAndDoNotRepeatTheHeader) {
  auto table = ui_->Table({"k", "v"});
  table->Add({"ab", "1"});
  table->Print();
  // Widens the first column from 2 to 6 after "ab" is already printed. That line stays as it is,
  // while "c" and later "d" are filled to 6.
  table->Add({"abcdef", "2"});
  table->Add({"c", "3"});
  table->Print();
  table->Add({"d", "4"});  // narrower again: widths never shrink
  table->Print();
  EXPECT_EQ(out_.str(),
            "k    v   \n"
            "ab   1   \n"
            "abcdef   2   \n"
            "c        3   \n"
            "d        4   \n");
}

TEST_F(TableTest, CellsBeyondTheHeadersAreKept) {
  auto table = ui_->Table({"k", "v"});
  // The third cell has no header and so no width: it is printed with the separator alone.
  table->Add({"a", "b", "extra"});
  table->Print();
  EXPECT_EQ(out_.str(), "k   v   \na   b   extra   \n");
}

TEST_F(TableTest, ColoursOnHeaderBoldAndFirstCellCyanEvenWhenEmpty) {
  // Must come before WarningColor() below, which adds its sequences when called, not when the
  // table prints.
  InitColorSupport(true);
  auto table = ui_->Table({"id", "x"});
  table->Add({"", "1"});
  table->Add({"abc", WarningColor("w")});
  table->Print();
  // Filler goes after the reset sequence, so it is never coloured. The empty first cell keeps its
  // pair of sequences and gets 3 + 3 blanks, as "abc" sets the width to 3.
  EXPECT_EQ(out_.str(),
            "\x1b[1;39mid\x1b[0m    \x1b[1;39mx\x1b[0m   \n"
            "\x1b[1;36m\x1b[0m      1   \n"
            "\x1b[1;36mabc\x1b[0m   \x1b[1;35mw\x1b[0m   \n");
}

}  // namespace
}  // namespace sdk::terminal
