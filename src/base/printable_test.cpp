#include "base/printable.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Printable, EscapesControlCharactersOnly) {
  struct Case {
    std::string in, want;
  } cases[] = {
      // Ordinary names, also with blanks, backslashes, non-ASCII letters: unchanged.
      {"results/junit-1.xml", "results/junit-1.xml"},
      {"C:\\reports\\a b.json", "C:\\reports\\a b.json"},
      {"r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x99\x82.json",
       "r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x99\x82.json"},
      {"\xc5\x9b", "\xc5\x9b"},  // a letter whose second byte is 0x9b
      {"", ""},
      // A forged line, terminal escapes, the named and the other C0 controls, DEL.
      {"a\nOK\nb.json", "a\\nOK\\nb.json"},
      {"\x1b[2J\x1b]0;title\a", "\\x1b[2J\\x1b]0;title\\a"},
      {"\t\r\v\f\b", "\\t\\r\\v\\f\\b"},
      {std::string("a\0b", 3) + "\x01\x7f", "a\\x00b\\x01\\x7f"},
      // C1 controls, as UTF-8 characters and as lone bytes; other invalid bytes stay.
      {"\xc2\x9b"
       "31m\xc2\x85",
       "\\u009b31m\\u0085"},
      {"\x9b"
       "31m",
       "\\x9b31m"},
      {"\xc2\xa0\xff\xe2\x82", "\xc2\xa0\xff\xe2\\x82"},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.in), c.want) << c.want;
}

}  // namespace
}  // namespace base
