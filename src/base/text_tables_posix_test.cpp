// The generated character tables against the libraries they were generated from, on a system
// that has them: decoding against the C library's iconv (as the XML check decoded before it had
// tables), widths and case mappings against utf8proc. Together with the table cases of
// encoding_test.cpp and unicode_test.cpp, which run on every platform, this shows that every
// build decides as iconv and utf8proc do here.
#include <gtest/gtest.h>
#include <iconv.h>
#include <utf8proc.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "base/encoding_labels.h"
#include "base/text_scan.h"
#include "base/unicode.h"

namespace base {
namespace {

// For failure messages only: the inputs are often not valid text, so C2 85 is shown as "C2 85 ".
std::string Hex(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) out += std::string{kHex[c >> 4], kHex[c & 15], ' '};
  return out;
}

// The prefix and the upper-case digits matter, since error messages are compared as whole strings.
std::string ByteHex(unsigned char b) {
  static const char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[b >> 4] + kHex[b & 15];
}

// Turns the byte offset `at` into a line number, so a mismatch in line counting fails a comparison
// as well.
std::string LineError(std::string_view text, size_t at, const std::string& what) {
  return "line " + std::to_string(text_scan::LineAt(text, at)) + ": " + what;
}

// The decoding the XML check did through iconv before the tables, as the text its result gives:
// the UTF-8 form, or the error.
class IconvReference {
 public:
  // `encoding` is the name that appears in error messages and `iconv_name` the one the C library
  // knows. A failed open is kept as it is; the caller tests ok() before decoding.
  IconvReference(std::string_view encoding, const char* iconv_name, bool single_byte)
      : encoding_(encoding), cd_(iconv_open("UTF-8", iconv_name)), single_byte_(single_byte) {}
  ~IconvReference() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::string Decode(std::string_view bytes) { return single_byte_ ? SingleByte(bytes) : MultiByte(bytes); }

 private:
  // Converts each byte on its own from a fresh state, so that iconv cannot join a letter and a
  // following combining mark into one character.
  std::string SingleByte(std::string_view bytes) {
    // Tests the name used in messages ("windows-1252"), not the iconv name ("CP1252").
    const bool c1_fallback = encoding_.starts_with("windows-");
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
      char byte = bytes[i];
      char utf8[16];
      char* in = &byte;
      size_t in_left = 1;
      char* o = utf8;
      size_t out_left = sizeof utf8;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      // The second call flushes: a converter that waits for a combining mark holds the letter
      // back, and without the flush nothing would be written and the byte would look invalid.
      const bool converted = iconv(cd_, &in, &in_left, &o, &out_left) != static_cast<size_t>(-1) &&
                             iconv(cd_, nullptr, nullptr, &o, &out_left) != static_cast<size_t>(-1);
      char32_t c = 0;
      const auto b = static_cast<unsigned char>(byte);
      // The output must be exactly one code point: if a byte gave two, the decoded length would be
      // shorter than what was written.
      if (converted && in_left == 0 && o != utf8 && text_scan::DecodeUtf8(utf8, o, &c) == o - utf8) {
        out.append(utf8, o);
      } else if (c1_fallback && b >= 0x80 && b <= 0x9F) {
        // A byte in 0x80 to 0x9F that iconv has no character for stands for the control of the
        // same number: 0x81 becomes U+0081, written C2 81.
        text_scan::AppendUtf8(out, b);
      } else {
        return LineError(bytes, i, "byte " + ByteHex(b) + " is not valid in encoding " + encoding_);
      }
    }
    return out;
  }

  // Converts the whole input in one call, because the meaning of a byte can depend on those before
  // it. The first error ends the decoding, and its message replaces the text converted so far.
  std::string MultiByte(std::string_view bytes) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // A UTF-8 character takes at most four bytes, so four per input byte and some slack spare a
    // loop that grows the buffer.
    std::string out(bytes.size() * 4 + 64, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    char* o = out.data();
    size_t out_left = out.size();
    if (iconv(cd_, &in, &in_left, &o, &out_left) == static_cast<size_t>(-1)) {
      // Saved at once, before a later call can change errno.
      const int err = errno;
      // On failure iconv leaves `in` at the start of the sequence it could not convert, which
      // gives the offset to report.
      const size_t at = static_cast<size_t>(in - bytes.data());
      // EINVAL means that the input ended within a sequence; a sequence that is wrong in itself is
      // reported below.
      if (err == EINVAL) {
        return LineError(bytes, at, "document ends inside a multi-byte character of encoding " + encoding_);
      }
      return LineError(bytes, at,
                       "byte " + ByteHex(static_cast<unsigned char>(bytes[at])) +
                           " starts a sequence that is not valid in encoding " + encoding_);
    }
    // Writes out what the converter still holds; the length is taken from `o` only afterwards.
    iconv(cd_, nullptr, nullptr, &o, &out_left);
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
  }

  std::string encoding_;
  iconv_t cd_;
  bool single_byte_;
};

// Folds success and failure into one string, the same form that IconvReference::Decode gives, so
// one comparison covers both.
std::string Decoded(std::string_view bytes, std::string_view encoding) {
  auto r = DecodeToUtf8(bytes, encoding);
  return r ? *r : r.error().text;
}

// One encoding under the name DecodeToUtf8 takes and the name iconv_open takes. `single_byte`
// selects the reference's decoding path and leaves out the byte pairs in the first test.
struct Encoding {
  const char* whatwg;
  const char* iconv;
  bool single_byte;
};
// Two names may share one iconv converter: gbk is compared with GB18030, and iso-8859-8-i with
// ISO-8859-8. An encoding added to the label table and decoded through a table needs an entry
// here, or the first test fails.
constexpr Encoding kEncodings[] = {
    {"ibm866", "IBM866", true},
    {"iso-8859-2", "ISO-8859-2", true},
    {"iso-8859-3", "ISO-8859-3", true},
    {"iso-8859-4", "ISO-8859-4", true},
    {"iso-8859-5", "ISO-8859-5", true},
    {"iso-8859-6", "ISO-8859-6", true},
    {"iso-8859-7", "ISO-8859-7", true},
    {"iso-8859-8", "ISO-8859-8", true},
    {"iso-8859-8-i", "ISO-8859-8", true},
    {"iso-8859-10", "ISO-8859-10", true},
    {"iso-8859-13", "ISO-8859-13", true},
    {"iso-8859-14", "ISO-8859-14", true},
    {"iso-8859-15", "ISO-8859-15", true},
    {"iso-8859-16", "ISO-8859-16", true},
    {"koi8-r", "KOI8-R", true},
    {"koi8-u", "KOI8-U", true},
    {"macintosh", "MACINTOSH", true},
    {"windows-874", "CP874", true},
    {"windows-1250", "CP1250", true},
    {"windows-1251", "CP1251", true},
    {"windows-1252", "CP1252", true},
    {"windows-1253", "CP1253", true},
    {"windows-1254", "CP1254", true},
    {"windows-1255", "CP1255", true},
    {"windows-1256", "CP1256", true},
    {"windows-1257", "CP1257", true},
    {"windows-1258", "CP1258", true},
    {"x-mac-cyrillic", "MAC-CYRILLIC", true},
    {"gbk", "GB18030", false},
    {"gb18030", "GB18030", false},
    {"big5", "BIG5-HKSCS", false},
    {"euc-jp", "EUC-JP", false},
    {"iso-2022-jp", "ISO-2022-JP", false},
    {"shift_jis", "CP932", false},
    {"euc-kr", "CP949", false},
};

// Compares one input both ways; counts mismatches and reports the first few.
class Comparison {
 public:
  // Keeps a reference to `e`, so the entry must outlive the comparison; the tests pass elements of
  // kEncodings.
  Comparison(const Encoding& e) : e_(e), reference_(e.whatwg, e.iconv, e.single_byte) {}
  bool ok() const { return reference_.ok(); }
  void Check(std::string_view bytes) {
    ++checked_;
    const std::string want = reference_.Decode(bytes);
    const std::string got = Decoded(bytes, e_.whatwg);
    if (want == got) return;
    // One reported mismatch already fails the test; the limit keeps a wrong table from printing a
    // message for each of many thousands of inputs.
    if (++mismatches_ <= 5)
      ADD_FAILURE() << e_.whatwg << " [" << Hex(bytes) << "]: iconv " << want << " | table " << got;
  }
  size_t checked() const { return checked_; }

 private:
  const Encoding& e_;
  IconvReference reference_;
  size_t checked_ = 0, mismatches_ = 0;
};

TEST(TextTablesPosixTest, EveryLabelledLegacyEncodingHasATableThatIconvAgreesWith) {
  // Every encoding of the label table that is decoded through a table is in the list above.
  for (const EncodingLabel& label : EncodingLabels()) {
    const std::string_view e = label.encoding;
    // These are not decoded through a legacy table, so they need no entry in kEncodings.
    if (e == "utf-8" || e == "utf-16le" || e == "utf-16be" || e == "replacement" || e == "x-user-defined") continue;
    bool listed = false;
    for (const Encoding& enc : kEncodings) listed = listed || enc.whatwg == e;
    EXPECT_TRUE(listed) << e;
  }
  // Each byte alone and between text; for multi-byte encodings each pair of bytes, alone and
  // after a line break before more text.
  for (const Encoding& e : kEncodings) {
    Comparison cmp(e);
    // An encoding missing from the system's iconv ends the test as a failure; it is not passed
    // over.
    ASSERT_TRUE(cmp.ok()) << e.iconv;
    std::string all;
    for (int a = 0; a < 256; ++a) {
      const std::string one(1, static_cast<char>(a));
      all += one;
      cmp.Check(one);
      // Here a lead byte is followed by "<" instead of the end of the input, which reaches the
      // invalid-sequence error rather than the incomplete one.
      cmp.Check("<a>" + one + "</a>");
      // Pairs would show nothing new, as the reference converts each byte separately.
      if (e.single_byte) continue;
      for (int b = 0; b < 256; ++b) {
        const std::string two = one + static_cast<char>(b);
        cmp.Check(two);
        cmp.Check("x\n" + two + "y");
      }
    }
    cmp.Check(all);
    cmp.Check(all.substr(0x80));
  }
}

TEST(TextTablesPosixTest, LongerSequencesAgreeWithIconv) {
  // These three names must stay in kEncodings, since the pointers are dereferenced below.
  const Encoding* euc_jp = nullptr;
  const Encoding* gb18030 = nullptr;
  const Encoding* iso2022jp = nullptr;
  for (const Encoding& e : kEncodings) {
    if (std::string_view(e.whatwg) == "euc-jp") euc_jp = &e;
    if (std::string_view(e.whatwg) == "gb18030") gb18030 = &e;
    if (std::string_view(e.whatwg) == "iso-2022-jp") iso2022jp = &e;
  }
  // EUC-JP's three-byte JIS X 0212 form, every pair after 0x8F.
  {
    Comparison cmp(*euc_jp);
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        const std::string s = {'\x8F', static_cast<char>(a), static_cast<char>(b)};
        cmp.Check(s);
        // The extra letter shows whether decoding goes on at the right byte after the sequence.
        cmp.Check(s + "z");
      }
    }
  }
  // GB18030's four-byte form over whole ranges of lead bytes, incomplete forms at the end, and
  // its supplementary-plane part.
  {
    Comparison cmp(*gb18030);
    // The values sit on both sides of the limits: 0x80 and 0xFF lie just outside the lead bytes
    // 0x81 to 0xFE, as 0x2F and 0x3A do for the digits 0x30 to 0x39 in second place.
    for (int b1 : {0x80, 0x81, 0x82, 0x84, 0x85, 0x8F, 0x90, 0x95, 0xE3, 0xE4, 0xFD, 0xFE, 0xFF}) {
      for (int b2 : {0x2F, 0x30, 0x31, 0x35, 0x39, 0x3A}) {
        for (int b3 = 0; b3 < 256; ++b3) {
          const std::string three = {static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3)};
          cmp.Check(three);
          for (int b4 : {0x00, 0x2F, 0x30, 0x31, 0x34, 0x35, 0x36, 0x38, 0x39, 0x3A, 0x80, 0xFF}) {
            cmp.Check("a" + three + static_cast<char>(b4) + "b");
          }
        }
      }
    }
    for (int b1 = 0x81; b1 <= 0xFE; ++b1) {
      for (int b2 = 0x30; b2 <= 0x39; ++b2) {
        // The step of 5 keeps this to 126 * 10 * 26 * 10 = 327,600 inputs and still meets both
        // ends, as 0x81 + 25 * 5 is 0xFE.
        for (int b3 = 0x81; b3 <= 0xFE; b3 += 5) {
          for (int b4 = 0x30; b4 <= 0x39; ++b4) {
            cmp.Check(std::string{static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3),
                                  static_cast<char>(b4)});
          }
        }
      }
    }
  }
  // ISO-2022-JP: every escape of three and four bytes, every JIS X 0208 cell in both designations,
  // and random mixtures of escapes, sets, controls and stray bytes.
  {
    Comparison cmp(*iso2022jp);
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        const std::string esc = {'\x1B', static_cast<char>(a), static_cast<char>(b)};
        cmp.Check(esc);
        cmp.Check(esc + "!");
        // After an escape to a two-byte set "F|" is one character; in a one-byte set it is two.
        cmp.Check(esc + "F|\n");
        // ESC $ B switches to the two-byte set and ESC ( B back to ASCII. The next check uses the
        // older designation ESC $ @ and ends without switching back.
        cmp.Check("\x1B$B" + std::string{static_cast<char>(a), static_cast<char>(b)} + "\x1B(B");
        cmp.Check("\x1B$@" + std::string{static_cast<char>(a), static_cast<char>(b)});
        cmp.Check("\x1B(J" + std::string{static_cast<char>(a), static_cast<char>(b)});
      }
      // The std::string is needed: adding a char to the bare literal would move its pointer
      // instead of appending.
      cmp.Check(std::string("\x1B$(") + static_cast<char>(a) + "01");
    }
    const std::string alphabet[] = {"\x1B", "$",      "(",       "B",      "J",      "@",      "D",
                                    "I",    "\x1B$B", "\x1B(B",  "\x1B(J", "\x1B$@", "F|",     "0!",
                                    "!",    "~",      "\\",      "\n",     "\r",     " ",      "\x7F",
                                    "\x80", "\xFF",   "\x1B$(D", "\x0E",   "\x0F",   "\x1B$A", "\x1B(I"};
    // The fixed seed gives the same inputs on every run, so a failure can be repeated. The
    // remainder of rng() is used because the results of the standard distributions differ between
    // libraries.
    std::mt19937 rng(20261215);
    for (int i = 0; i < 200000; ++i) {
      std::string s;
      const int n = 1 + static_cast<int>(rng() % 10);
      // Whole escapes are drawn beside their single bytes, so both complete and broken switches
      // between sets occur often.
      for (int k = 0; k < n; ++k) s += alphabet[rng() % std::size(alphabet)];
      cmp.Check(s);
    }
  }
}

TEST(TextTablesPosixTest, WidthsAndCaseMappingsAreUtf8procs) {
  size_t mismatches = 0;
  for (utf8proc_int32_t c = 0; c < 0x110000; ++c) {
    // An unassigned code point is expected to have width 0, whatever width utf8proc gives it.
    const int want = utf8proc_category(c) == UTF8PROC_CATEGORY_CN ? 0 : utf8proc_charwidth(c);
    const int got = unicode::Width(static_cast<char32_t>(c), false);
    const int east_asian = unicode::Width(static_cast<char32_t>(c), true);
    // The East Asian reading may differ from the plain one in one way only: a width of 1 may
    // become 2.
    const bool ok = got == want && (east_asian == got || (got == 1 && east_asian == 2)) &&
                    unicode::ToLower(static_cast<char32_t>(c)) == static_cast<char32_t>(utf8proc_tolower(c)) &&
                    unicode::ToUpper(static_cast<char32_t>(c)) == static_cast<char32_t>(utf8proc_toupper(c));
    if (!ok && ++mismatches <= 5) ADD_FAILURE() << "U+" << std::hex << c;
  }
  // Reports the full count, since the messages above stop after five.
  EXPECT_EQ(mismatches, 0u);
}

// The width of a text as measured before the tables: utf8proc decoding, an invalid byte one
// column.
size_t Utf8procTextWidth(std::string_view text) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  size_t width = 0;
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t used = utf8proc_iterate(bytes, left, &cp);
    // Stepping one byte past an error keeps the loop moving and tries the next byte afresh: E2 82
    // 41 counts 1 + 1 for the broken sequence and 1 for "A", so 3.
    if (used <= 0) {
      width += 1;
      bytes += 1;
      left -= 1;
      continue;
    }
    bytes += used;
    left -= used;
    if (utf8proc_category(cp) != UTF8PROC_CATEGORY_CN) width += static_cast<size_t>(utf8proc_charwidth(cp));
  }
  return width;
}

TEST(TextTablesPosixTest, TextWidthDecodesUtf8AsUtf8procDoes) {
  // Lead bytes of every length, continuation bytes, and the edges of the valid ranges.
  const unsigned char kBytes[] = {0x00, 0x1F, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                  0xC2, 0xDF, 0xE0, 0xE3, 0xED, 0xEF, 0xF0, 0xF3, 0xF4, 0xF5, 0xFF};
  std::mt19937 rng(7);
  for (int i = 0; i < 300000; ++i) {
    std::string s;
    // Up to six bytes, more than the longest sequence of four, so that a complete character can
    // also have neighbours.
    const int n = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < n; ++k) s.push_back(static_cast<char>(kBytes[rng() % std::size(kBytes)]));
    // Stops at the first difference and shows the bytes in hex, as many of these strings are not
    // valid UTF-8.
    ASSERT_EQ(unicode::TextWidth(s, false), Utf8procTextWidth(s)) << Hex(s);
  }
}

}  // namespace
}  // namespace base
