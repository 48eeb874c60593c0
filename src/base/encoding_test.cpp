#include "base/encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "base/encoding_labels.h"

namespace base {
namespace {

std::string Decoded(std::string_view bytes, std::string_view encoding) {
  auto r = DecodeToUtf8(bytes, encoding);
  return r ? *r : r.error().text;
}

// What the build machine's converters make of characters at the edges of each kind of table:
// these hold on every platform the build targets, as the tables are the same.
TEST(EncodingTest, DecodesEachKindOfTableAsTheBuildHostsConverters) {
  struct Case {
    const char* encoding;
    std::string bytes;
    std::string want;  // UTF-8, or the error
  };
  const Case kCases[] = {
      // Single-byte: unassigned C1 bytes of Windows code pages decode as themselves.
      {"windows-1252", "a\x80\x81\xFF", "a\xE2\x82\xAC\xC2\x81\xC3\xBF"},
      {"koi8-r", "\xC1\xFF", "\xD0\xB0\xD0\xAA"},
      {"iso-8859-3", "\n\xA5", "line 2: byte 0xA5 is not valid in encoding iso-8859-3"},
      {"x-user-defined", "a\x80\xFF", "a\xEF\x9E\x80\xEF\x9F\xBF"},
      // Two-byte forms, and a lead byte that is cut off or followed by a byte it cannot take.
      {"shift_jis", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"shift_jis", "a\x81\x20", "line 1: byte 0x81 starts a sequence that is not valid in encoding shift_jis"},
      {"shift_jis", "a\n\x93", "line 2: document ends inside a multi-byte character of encoding shift_jis"},
      {"gbk", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"euc-kr", "\xB0\xA1", "\xEA\xB0\x80"},
      // A pair the converters read whole and then refuse: the error names the byte after it.
      {"euc-kr", "x\n\xA2\xE8y", "line 2: byte 0x79 starts a sequence that is not valid in encoding euc-kr"},
      {"euc-kr", "\xA2\xE8", "line 1: byte 0x00 starts a sequence that is not valid in encoding euc-kr"},
      // Big5 with the sequences that decode to a letter and a combining mark.
      {"big5", "\x88\x62\x88\x64", "\xC3\x8A\xCC\x84\xC3\x8A\xCC\x8C"},
      // EUC-JP: JIS X 0212 in three bytes; a second byte that no third can complete.
      {"euc-jp", "\xC6\xFC\x8F\xB0\xA1", "\xE6\x97\xA5\xE4\xB8\x82"},
      {"euc-jp", "\x8F\xA1", "line 1: byte 0x8F starts a sequence that is not valid in encoding euc-jp"},
      // GB18030 four-byte form: first BMP code point, first supplementary one, past the end of
      // both ranges; fewer than four bytes left is incomplete whatever they are.
      {"gb18030", "\x81\x30\x81\x30\x90\x30\x81\x30", "\xC2\x80\xF0\x90\x80\x80"},
      {"gb18030", "\xE3\x32\x9A\x35", "\xF4\x8F\xBF\xBF"},
      {"gb18030", "\xE3\x32\x9A\x36", "line 1: byte 0xE3 starts a sequence that is not valid in encoding gb18030"},
      {"gb18030", "\x84\x31\xA5\x30", "line 1: byte 0x84 starts a sequence that is not valid in encoding gb18030"},
      {"gb18030", "\x81\x30\x20", "line 1: document ends inside a multi-byte character of encoding gb18030"},
      {"gb18030", "\x81\x30\x20\x30", "line 1: byte 0x81 starts a sequence that is not valid in encoding gb18030"},
      {"gb18030", "\x80", "line 1: byte 0x80 starts a sequence that is not valid in encoding gb18030"},
      // ISO-2022-JP: the sets, controls inside JIS X 0208, unknown escapes kept as text, escapes
      // cut off by the end.
      {"iso-2022-jp", "\x1B$BF|\n\x1B(B!", "\xE6\x97\xA5\n!"},
      {"iso-2022-jp", "\x1B$@F|\x1B(J\\~", "\xE6\x97\xA5\xC2\xA5\xE2\x80\xBE"},
      {"iso-2022-jp", "\x1B(Z\x1B$A\x1B$(", "\x1B(Z\x1B$A\x1B$("},
      {"iso-2022-jp", "a\x1B(", "line 1: document ends inside a multi-byte character of encoding iso-2022-jp"},
      {"iso-2022-jp", "\x1B$BF\n", "line 1: byte 0x46 starts a sequence that is not valid in encoding iso-2022-jp"},
      {"iso-2022-jp", "\x1B$BF", "line 1: document ends inside a multi-byte character of encoding iso-2022-jp"},
      {"iso-2022-jp", "a\x80", "line 1: byte 0x80 starts a sequence that is not valid in encoding iso-2022-jp"},
      {"no-such-encoding", "a", "line 1: encoding \"no-such-encoding\" is not supported"},
  };
  for (const Case& c : kCases) EXPECT_EQ(Decoded(c.bytes, c.encoding), c.want) << c.encoding << " " << c.bytes;
}

TEST(EncodingTest, EveryEncodingOfTheLabelTableDecodes) {
  for (const EncodingLabel& label : EncodingLabels()) {
    const std::string_view e = label.encoding;
    if (e == "utf-8" || e == "utf-16le" || e == "utf-16be" || e == "replacement") continue;
    EXPECT_EQ(Decoded("<a x='1'>text\r\n</a>", e), "<a x='1'>text\r\n</a>") << label.label;
  }
}

TEST(EncodingTest, DecodesUtf16WithSurrogatePairs) {
  EXPECT_EQ(*DecodeUtf16(std::string("a\0\x3D\xD8\x00\xDE", 6), false), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(*DecodeUtf16(std::string("\0a\xD8\x3D\xDE\x00", 6), true), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(DecodeUtf16(std::string("\0\n\xDE\x00", 4), true).error().text, "line 2: unpaired UTF-16 surrogate");
  EXPECT_EQ(DecodeUtf16("a", false).error().text, "line 1: document ends inside a UTF-16 code unit");
}

}  // namespace
}  // namespace base
