#include "base/xml_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/encoding_labels.h"
#include "support/files.h"

namespace base {
namespace {

// Folds success and failure into one string, so a single comparison checks both the verdict and
// the wording. Real messages start with "line N:", so the marker cannot be mistaken for one.
std::string Error(std::string_view document) {
  const auto result = CheckXml(document);
  return result ? std::string("<passed>") : result.error().text;
}

struct DocCase {
  std::string doc;
  std::string error;  // "<passed>" when accepted
};

// Well-formed documents and fragments, each accepted.
const std::vector<std::string>& AcceptedDocuments() {
  static const std::vector<std::string> kAccepted = {
      "",
      "no markup at all",
      "  \n\t",
      "<a/>",
      "<a/><b/>text between<c></c>",
      "<?xml version=\"1.0\"?>",
      "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\n<r/>",
      "<?xml version=\"1.1\"?><a/>",
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>",
      "<a b='1' c=\"2\" d='\"' e=\"'\" f='&lt;&#x9;'/>",
      "<a\n  b = 'v'\r\n/>",
      "<a></a >",
      "<a>&amp;&lt;&gt;&apos;&quot;&#65;&#x1F600;&#xD7FF;&#10;&#x10FFFF;</a>",
      "<a>x]]y ]] ] > </a>",
      "<a><![CDATA[<not markup> & ]] ]]></a><![CDATA[]]>",
      "<!-- c - c --><!----><a/>",
      "<?pi data ? > ?><?xml-stylesheet href='a'?><?p?><a/>",
      "<a:b xmlns:a='urn:x' a:c='1'/>",
      "<\xC3\xA9\xE5\x90\x8D _.-\xC2\xB7=''/>",
      "<a>\t\r\n\xC2\x85\xEF\xBF\xBD\xF0\x9F\x98\x80</a>",
      "<!DOCTYPE a><a/>",
      "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
      "<!DOCTYPE a PUBLIC '-//X//DTD Y//EN' \"y.dtd\" [ ]><a/>",
      "<!DOCTYPE r [\n"
      "  <!ENTITY e \"x>y]\">\n"
      "  <!-- ] > ' \" -->\n"
      "  <?pi ]> ' ?>\n"
      "  <!ATTLIST r a CDATA '>[' >\n"
      "  <!ELEMENT r (#PCDATA)>\n"
      "]>\n<r a='x'>t</r>",
  };
  return kAccepted;
}

// Malformed documents, each with its first error.
const std::vector<DocCase>& RejectedDocuments() {
  static const std::vector<DocCase> kRejected = {
      {"<a>", "line 1: element <a> is not closed before the end of the document"},
      {"<a>\n<b>\n</a>", "line 3: end tag </a> does not match start tag <b> on line 2"},
      {"</a>", "line 1: end tag </a> without a matching start tag"},
      {"<a/></a>", "line 1: end tag </a> without a matching start tag"},
      {"<a", "line 1: start tag <a> is not closed"},
      {"<a b='x", "line 1: value of attribute \"b\" of <a> is not closed"},
      {"<a b=1/>", "line 1: value of attribute \"b\" of <a> is not quoted"},
      {"<a b='1'\n b=\"2\"/>", "line 2: duplicate attribute \"b\" in start tag <a>"},
      {"<a b/>", "line 1: attribute \"b\" of <a> has no value"},
      {"<a b='1'c='2'/>", "line 1: malformed start tag <a>: unexpected character 'c'"},
      {"<a / >", "line 1: malformed start tag <a>: '/' not followed by '>'"},
      {"<a b='<'/>", "line 1: '<' is not allowed in attribute values (write it as &lt;)"},
      {"< a/>", "line 1: '<' is not followed by an element name (write it as &lt; in text)"},
      {"if a < b", "line 1: '<' is not followed by an element name (write it as &lt; in text)"},
      {"<1a/>", "line 1: '<' is not followed by an element name (write it as &lt; in text)"},
      {"x <", "line 1: '<' at the end of the document"},
      {"</a b>", "line 1: malformed end tag </a>: unexpected character 'b'"},
      {"<a>&foo;</a>", "line 1: undefined entity &foo;"},
      {"<a b='&nbsp;'/>", "line 1: undefined entity &nbsp;"},
      {"<a>&amp</a>", "line 1: '&' is not the start of an entity or character reference (write it as &amp;)"},
      {"AT&T", "line 1: '&' is not the start of an entity or character reference (write it as &amp;)"},
      {"&#;", "line 1: malformed character reference"},
      {"&#x;", "line 1: malformed character reference"},
      {"&#12a;", "line 1: malformed character reference"},
      {"&#0;", "line 1: character reference &#0; refers to a character that is not allowed in XML"},
      {"&#xD800;", "line 1: character reference &#xD800; refers to a character that is not allowed in XML"},
      {"&#xFFFE;", "line 1: character reference &#xFFFE; refers to a character that is not allowed in XML"},
      {"&#x110000;", "line 1: character reference &#x110000; refers to a character that is not allowed in XML"},
      {"&#99999999999999999999;",
       "line 1: character reference &#99999999999999999999; refers to a character that is not allowed in XML"},
      {"<a>\x01</a>", "line 1: character U+0001 is not allowed in XML"},
      {std::string("<a>\0</a>", 8), "line 1: character U+0000 is not allowed in XML"},
      {"<a b='\x1F'/>", "line 1: character U+001F is not allowed in XML"},
      {"<a>\xFF</a>", "line 1: byte 0xFF is not valid UTF-8"},
      {"<a>caf\xE9</a>", "line 1: byte 0xE9 is not valid UTF-8"},
      {"<a>\xED\xA0\x80</a>", "line 1: byte 0xED is not valid UTF-8"},
      {"<\xC3/>", "line 1: byte 0xC3 is not valid UTF-8"},
      {"<a>\xEF\xBF\xBE</a>", "line 1: character U+FFFE is not allowed in XML"},
      {"<a>]]></a>", "line 1: \"]]>\" is not allowed in text"},
      {"<!-- a -- b -->", "line 1: \"--\" is not allowed inside a comment"},
      {"<!-- a --->", "line 1: \"--\" is not allowed inside a comment"},
      {"\n<!-- open", "line 2: comment is not closed"},
      {"<!-- \x02 -->", "line 1: character U+0002 is not allowed in XML"},
      {"<!x>", "line 1: malformed markup after \"<!\""},
      {"<a><![CDATA[x</a>", "line 1: CDATA section is not closed"},
      {"<?pi", "line 1: processing instruction is not closed"},
      {"<?pi?", "line 1: processing instruction is not closed"},
      {"<?"
       "?>",
       "line 1: processing instruction without a target name"},
      {"<?pi/?>", "line 1: malformed processing instruction: unexpected character '/'"},
      {"<?xml version='1.0'?><?xml version='1.0'?>",
       "line 1: XML declaration is allowed only at the start of the document"},
      {" <?xml version='1.0'?>", "line 1: XML declaration is allowed only at the start of the document"},
      {"<a/><?XmL x?>", "line 1: XML declaration is allowed only at the start of the document"},
      {"<?xml?>", "line 1: XML declaration without version"},
      {"<?xml encoding='UTF-8'?>", "line 1: XML declaration must begin with version"},
      {"<?xml version='2.0'?>", "line 1: unsupported XML version \"2.0\""},
      {"<?xml version=1.0?>", "line 1: value in XML declaration is not quoted"},
      {"<?xml version='1.0' standalone='maybe'?>", "line 1: standalone must be \"yes\" or \"no\""},
      {"<?xml version='1.0' standalone='no' encoding='UTF-8'?>", "line 1: unexpected \"encoding\" in XML declaration"},
      {"<?xml version='1.0'encoding='UTF-8'?>", "line 1: malformed XML declaration"},
      {"<?xml version='1.0'", "line 1: XML declaration not closed"},
      {"<?xml version='1.0' encoding='UTF 8'?>", "line 1: malformed encoding name \"UTF 8\" in XML declaration"},
      {"<a/><!DOCTYPE a>", "line 1: DOCTYPE declaration after the first element"},
      {"<!DOCTYPE a><!DOCTYPE a>", "line 1: second DOCTYPE declaration"},
      {"<!DOCTYPE>", "line 1: malformed DOCTYPE declaration: unexpected character '>'"},
      {"<!DOCTYPE a [ <!ENTITY x 'y'> ]><a>&x;</a>", "line 1: undefined entity &x;"},
      {"<!DOCTYPE a [\n <!-- unclosed > ]><a/>", "line 2: comment is not closed"},
      {"<!DOCTYPE a [ <!ENTITY x 'y> ]><a/>", "line 1: quoted text in DOCTYPE declaration is not closed"},
      {"<!DOCTYPE a [ <!ELEMENT a ANY> <a/>", "line 1: DOCTYPE declaration is not closed"},
      {"<!DOCTYPE a ]><a/>", "line 1: unbalanced ']' in DOCTYPE declaration"},
      {"<a>\r\n<b>\r</c>", "line 3: end tag </c> does not match start tag <b> on line 2"},
  };
  return kRejected;
}

TEST(XmlCheckTest, AcceptsWellFormedDocumentsAndFragments) {
  for (const std::string& doc : AcceptedDocuments()) EXPECT_EQ(Error(doc), "<passed>") << doc;
}

TEST(XmlCheckTest, RejectsMalformedDocumentsWithTheFirstError) {
  for (const DocCase& c : RejectedDocuments()) EXPECT_EQ(Error(c.doc), c.error) << c.doc;
}

TEST(XmlCheckTest, NestingDepthIsLimitedOnlyByMemory) {
  constexpr int kDepth = 100'000;
  std::string open, close;
  // Names cycle through e0 to e6, so neighbouring levels differ and a reader that merely counted
  // open elements would miss the wrong end tag tested below.
  for (int i = 0; i < kDepth; ++i) {
    open += "<e" + std::to_string(i % 7) + " n='" + std::to_string(i) + "'>";
    // Prepending puts the end tags in reverse order of the start tags, as nesting requires: after
    // two rounds the string is "</e1></e0>".
    close.insert(0, "</e" + std::to_string(i % 7) + ">");
  }
  EXPECT_EQ(Error(open + "x" + close), "<passed>");
  // The outermost end tag "</e0>" comes last and is five characters long, so cutting five leaves
  // just the root element open.
  EXPECT_EQ(Error(open + close.substr(0, close.size() - 5)),
            "line 1: element <e0> is not closed before the end of the document");
  // The innermost element has i = 99999, and 99999 % 7 = 4, so <e4> is the one that </e6> meets.
  EXPECT_EQ(Error(open + "</e6>"), "line 1: end tag </e6> does not match start tag <e4> on line 1");
}

// The padding grows from 0 to 39 bytes, more than two blocks. In "<a>" + pad + "&amp;" the
// ampersand stands at offset 3 + n, so it opens the second block at n = 13 and the third at n =
// 29.
TEST(XmlCheckTest, RunsAroundTheBlockScanBoundaries) {
  // Special bytes at every offset around the 16-byte blocks of the fast scan, in text, attribute
  // values, comments, CDATA sections and processing instructions.
  for (size_t n = 0; n < 40; ++n) {
    const std::string pad(n, 'x');
    // The comment, CDATA and instruction rows put the first character of a terminator before a
    // two-byte character, so a scan that stops there has to resume correctly, both for the false
    // terminator and for the multi-byte sequence after it.
    for (const std::string& good :
         {"<a>" + pad + "&amp;\xC3\xA9</a>", "<a b='" + pad + "&lt;\xE2\x82\xAC'/>", "<!--" + pad + "-\xC3\xA9-->",
          "<![CDATA[" + pad + "]\xC3\xA9]]>", "<?p " + pad + "?\xC3\xA9?>", "<a>" + pad + "\n</a>"}) {
      EXPECT_EQ(Error(good), "<passed>") << good;
    }
    // In the CDATA row 0x7F is a legal XML character and the 0x08 after it is not, so the scan has
    // to pass the first and stop at the second. The last row has no special byte at all: it fails
    // because the element is never closed.
    for (const std::string& bad : {"<a>" + pad + "\x0B</a>", "<a b='" + pad + "<'/>", "<!--" + pad + "\xC3-->",
                                   "<![CDATA[" + pad + "\x7F\x08]]>", "<a>" + pad + "]]></a>", "<a>" + pad}) {
      // Only the refusal is checked here; the exact wording is the business of the table of
      // rejected documents.
      EXPECT_NE(Error(bad), "<passed>") << bad;
    }
  }
}

// Writes code units as bytes behind a byte-order mark without checking them, so a lone surrogate
// reaches CheckXml unchanged, as the unpaired-surrogate case needs.
std::string Utf16(std::u16string_view text, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    // Shifting and masking make the result independent of the host's byte order: U+00E9 gives 00
    // E9 in big-endian and E9 00 in little-endian form.
    const char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
    // The braces build a two-character string, and appending a std::string keeps the zero high
    // byte that every ASCII character has here.
    out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

// Documents in declared encodings and with byte-order marks, with their verdicts.
const std::vector<DocCase>& EncodedDocuments() {
  static const std::vector<DocCase> kCases = {
      // Latin-1 labels decode as windows-1252, whose unassigned bytes are C1 controls.
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a t='caf\xE9'>caf\xE9 \x80 \x81 \xFF</a>", "<passed>"},
      {"<?xml version=\"1.0\" encoding=\"latin1\"?><caf\xE9/>", "<passed>"},
      {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a>\x01</a>", "line 1: character U+0001 is not allowed in XML"},
      {"<?xml version='1.0' encoding='windows-1251'?><\xE4\xE0>\xEF\xF0\xE8\xE2\xE5\xF2</\xE4\xE0>", "<passed>"},
      {"<?xml version='1.0' encoding='iso-8859-3'?><a>\xA5</a>",
       "line 1: byte 0xA5 is not valid in encoding iso-8859-3"},
      // Shift_JIS: 日本 as element name and text; a lead byte with an impossible trail byte.
      {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><\x93\xFA>\x93\xFA\x96\x7B</\x93\xFA>", "<passed>"},
      {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<a>\n\x81\x20</a>",
       "line 3: byte 0x81 starts a sequence that is not valid in encoding shift_jis"},
      {"<?xml version=\"1.0\" encoding=\"shift_jis\"?><a>\x93",
       "line 1: document ends inside a multi-byte character of encoding shift_jis"},
      {"<?xml version='1.0' encoding='gbk'?><a>\xD6\xD0\xCE\xC4</a>", "<passed>"},
      {"<?xml version='1.0' encoding='euc-jp'?><a>\xC6\xFC</a>", "<passed>"},
      {"<?xml version='1.0' encoding='iso-2022-jp'?><a>\x1B$BF|\x1B(B</a>", "<passed>"},
      {"<?xml version='1.0' encoding='x-user-defined'?><a>\x80\xFF</a>", "<passed>"},
      {"<?xml version='1.0' encoding='US-ASCII'?><a>\xE9</a>", "<passed>"},  // ascii is windows-1252 too
      // Byte-order marks.
      {Utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\u00e9\u65e5\U0001F600</a>", false), "<passed>"},
      {Utf16(u"<a>\u00e9</a>", true), "<passed>"},
      {Utf16(u"<a>\n</b>", true), "line 2: end tag </b> does not match start tag <a> on line 1"},
      {Utf16(u"<a>\xD800</a>", false), "line 1: unpaired UTF-16 surrogate"},
      {Utf16(u"<a/>", false) + "x", "line 1: document ends inside a UTF-16 code unit"},
      {"\xEF\xBB\xBF<a>\xC3\xA9</a>", "<passed>"},
      {"\xEF\xBB\xBF<a>\xE9</a>", "line 1: byte 0xE9 is not valid UTF-8"},
      // Labels no decoder serves.
      {"<?xml version=\"1.0\" encoding=\"no-such-charset\"?><a/>", "line 1: unknown encoding \"no-such-charset\""},
      {"<?xml version=\"1.0\"\n encoding=\"EBCDIC\"?><a/>", "line 2: unknown encoding \"EBCDIC\""},
      {"<?xml version=\"1.0\" encoding=\"iso-2022-kr\"?><a/>",
       "line 1: encoding \"iso-2022-kr\" cannot be decoded (it is a replacement label)"},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>",
       "line 1: encoding \"UTF-16\" declared, but the document has no UTF-16 byte-order mark"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"bogus\"?><a/>", "line 1: unknown encoding \"bogus\""},
  };
  return kCases;
}

TEST(XmlCheckTest, DecodesDeclaredEncodingsAndByteOrderMarks) {
  for (const DocCase& c : EncodedDocuments()) EXPECT_EQ(Error(c.doc), c.error) << c.doc;
}

// Trimming applies to the ends only: a space inside, as in "latin 1", stays and keeps the label
// from matching.
TEST(XmlCheckTest, LabelsAreTrimmedAndCaseFolded) {
  EXPECT_EQ(LookupEncodingLabel(" \tLatin1\r\n\f"), "windows-1252");
  EXPECT_EQ(LookupEncodingLabel("SHIFT_JIS"), "shift_jis");
  EXPECT_EQ(LookupEncodingLabel("utf8"), "utf-8");
  EXPECT_EQ(LookupEncodingLabel("csiso2022kr"), "replacement");
  EXPECT_EQ(LookupEncodingLabel("latin 1"), "");
  EXPECT_EQ(LookupEncodingLabel(""), "");
}

// The same well-formed documents pass the libxml2 command-line checker, and these malformed ones
// fail there too: a guard against accepting or refusing on a misreading of the grammar.
TEST(XmlCheckTest, AgreesWithXmllint) {
  // The shell's exit status tells whether the tool exists. GTEST_SKIP returns from the test, so
  // nothing below runs without it.
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint not installed";
  support::TempDir tmp;
  const std::filesystem::path& dir = tmp.path();
  // Reuses one file name, each call overwriting the document before it. Any non-zero exit status
  // counts as a refusal.
  auto xmllint_accepts = [&](const std::string& doc) {
    const auto file = dir / "doc.xml";
    // Binary mode keeps the bytes as given. The temporary stream is destroyed at the end of this
    // statement, which flushes and closes the file before xmllint opens it.
    std::ofstream(file, std::ios::binary) << doc;
    return std::system(("xmllint --noout " + file.string() + " >/dev/null 2>&1").c_str()) == 0;
  };
  // Each row has exactly one root element, because xmllint wants a whole document and would refuse
  // the fragments that CheckXml lets through.
  const std::string kWellFormed[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites><testsuite name=\"s\" tests=\"1\">"
      "<testcase classname=\"a.B\" name=\"t &amp; &#x263A;\" time=\"0.1\"><failure message=\"&lt;x&gt;\">"
      "<![CDATA[trace ]] > here]]></failure><system-out>caf\xC3\xA9</system-out></testcase></testsuite></testsuites>",
      "<?xml version='1.0' encoding='ISO-8859-1'?><r a='\xE9'>\xE9</r>",
      "<?xml version='1.0' encoding='Shift_JIS'?><r>\x93\xFA\x96\x7B</r>",
      Utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>\u00e9</r>", false),
      "<!DOCTYPE r [ <!ELEMENT r ANY> <!-- ]> --> <!ATTLIST r a CDATA \"]>\"> ]><r a='1'/>",
      "<!-- c --><?pi x?><r><!----><?p?></r><!-- trailing -->",
  };
  for (const std::string& doc : kWellFormed) {
    EXPECT_EQ(Error(doc), "<passed>") << doc;
    EXPECT_TRUE(xmllint_accepts(doc)) << doc;
  }
  // Each row breaks one rule in an otherwise complete document, so a refusal by xmllint cannot
  // come from a missing root. Only the verdicts are compared, as the two readers word their errors
  // differently.
  const std::string kMalformed[] = {
      "<r><a></r>",    "<r a=1/>",    "<r a='1' a='2'/>",
      "<r>&nbsp;</r>", "<r>&#0;</r>", "<r><!-- -- --></r>",
      "<r>]]></r>",    "<r>\xFF</r>", "<?xml version='1.0' encoding='no-such-charset'?><r/>",
  };
  for (const std::string& doc : kMalformed) {
    EXPECT_NE(Error(doc), "<passed>") << doc;
    EXPECT_FALSE(xmllint_accepts(doc)) << doc;
  }
}

struct CountCase {
  std::string name;
  std::string document;
  bool junit;
  uint64_t tests, failures, errors, skipped;
};

// JUnit-style documents and what they hold.
const std::vector<CountCase>& CountCases() {
  static const std::vector<CountCase> kCases = {
      {"suites",
       "<?xml version=\"1.0\"?>\n<testsuites><testsuite name=\"a\">"
       "<testcase name=\"1\"/><testcase name=\"2\"><failure message=\"x\">boom</failure></testcase>"
       "<testcase name=\"3\"><error/></testcase><testcase name=\"4\"><skipped/></testcase>"
       "</testsuite><testsuite><testcase/><testcase><failure/><system-out/></testcase></testsuite></testsuites>",
       true, 6, 2, 1, 1},
      {"one suite", "<testsuite tests=\"9\"><testcase/></testsuite>", true, 1, 0, 0, 0},
      {"outcomes outside a test case are not counted",
       "<testsuite><failure/><properties><skipped/></properties><testcase><x><error/></x></testcase></testsuite>", true,
       1, 0, 0, 0},
      {"two outcomes in one case both count", "<testsuite><testcase><failure/><failure/></testcase></testsuite>", true,
       1, 2, 0, 0},
      {"another root", "<report><testcase/></report>", false, 1, 0, 0, 0},
      {"comment and declaration before the root", "<?xml version=\"1.0\"?><!-- r --><testsuites/>", true, 0, 0, 0, 0},
      {"prefixed names are other names", "<j:testsuite xmlns:j=\"u\"><j:testcase/></j:testsuite>", false, 0, 0, 0, 0},
      {"no markup", "just text", false, 0, 0, 0, 0},
      {"the first of several top-level elements decides", "<other/><testsuite><testcase/></testsuite>", false, 1, 0, 0,
       0},
  };
  return kCases;
}

// The counts come from the same reading as the verdict: test cases anywhere, outcomes only as
// children of a test case, and nothing means anything unless the first element is a suite.
TEST(XmlCheckTest, CountsTheTestCasesOfJUnitFiles) {
  for (const CountCase& c : CountCases()) {
    XmlTestCounts counts;
    ASSERT_TRUE(CheckXml(c.document, counts)) << c.name;
    EXPECT_EQ(counts.junit, c.junit) << c.name;
    EXPECT_EQ(counts.tests, c.tests) << c.name;
    EXPECT_EQ(counts.failures, c.failures) << c.name;
    EXPECT_EQ(counts.errors, c.errors) << c.name;
    EXPECT_EQ(counts.skipped, c.skipped) << c.name;
  }
  // The verdict does not change with counting.
  XmlTestCounts counts;
  EXPECT_FALSE(CheckXml("<testsuite><testcase></testsuite>", counts));
  EXPECT_TRUE(CheckXml("<testsuite/>", counts));
  counts.tests = 7;  // a reused record starts again from zero
  ASSERT_TRUE(CheckXml("<testsuite><testcase/></testsuite>", counts));
  EXPECT_EQ(counts.tests, 1u);
}

// What a check gives: the error, or "<passed>" and the counts.
std::string Verdict(const Result<void>& result, const XmlTestCounts& counts) {
  if (!result) return result.error().text;
  return "<passed> junit=" + std::to_string(counts.junit) + " tests=" + std::to_string(counts.tests) +
         " failures=" + std::to_string(counts.failures) + " errors=" + std::to_string(counts.errors) +
         " skipped=" + std::to_string(counts.skipped);
}

std::string WholeVerdict(std::string_view doc) {
  XmlTestCounts counts;
  const auto result = CheckXml(doc, counts);
  return Verdict(result, counts);
}

// Feeds `doc` cut before each offset of `cuts` (increasing). An error a piece returns must be the
// verdict, and every later call must return it again.
std::string StreamVerdict(std::string_view doc, const std::vector<size_t>& cuts) {
  XmlTestCounts counts;
  XmlStreamCheck check(&counts);
  std::optional<std::string> early;
  size_t from = 0;
  for (size_t i = 0; i <= cuts.size(); ++i) {
    const size_t to = i < cuts.size() ? cuts[i] : doc.size();
    const auto fed = check.Feed(doc.substr(from, to - from));
    from = to;
    if (early) {
      if (fed || fed.error().text != *early) return "a later piece gave " + (fed ? "no error" : fed.error().text);
    } else if (!fed) {
      early = fed.error().text;
    }
  }
  const auto result = check.Finish();
  if (early && (result || result.error().text != *early)) return "the end changed the error " + *early;
  return Verdict(result, counts);
}

// Cases that the tables above lack: cuts inside references and characters of every length, line
// ends cut between CR and LF, and which error wins when a decoded document also fails to decode.
const std::vector<DocCase>& StreamDocuments() {
  static const std::vector<DocCase> kCases = {
      {"<r a='&#x41;&amp;\xC3\xA9'>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80&#65;&lt;&quot;</r>", "<passed>"},
      {"<abcdefghijklmnopqrstuvwxyz0123456789 an-attribute-with-a-long-name = \"v\" ></abcdefghijklmnopqrstuvwxyz0123456789 >",
       "<passed>"},
      {"<a>\r</b>", "line 2: end tag </b> does not match start tag <a> on line 1"},
      {"<a>\r \r</b>", "line 3: end tag </b> does not match start tag <a> on line 1"},
      {"<?xml version='1.0' encoding='iso-8859-3'?>\r \r\xA5", "line 3: byte 0xA5 is not valid in encoding iso-8859-3"},
      {Utf16(u"<a>\r \r\xD800", false), "line 3: unpaired UTF-16 surrogate"},
      {"<a\r\n>\r\n\r</b>", "line 4: end tag </b> does not match start tag <a> on line 1"},
      {"<a>\r\n<!-- x\r\n-- -->", "line 3: \"--\" is not allowed inside a comment"},
      {"\xEF\xBB", "line 1: byte 0xEF is not valid UTF-8"},
      {"\xFF", "line 1: byte 0xFF is not valid UTF-8"},
      {"\xFE\xFF", "<passed>"},
      {"<?xml", "line 1: XML declaration not closed"},
      {"<?xm", "line 1: processing instruction is not closed"},
      {"\xEF\xBB\xBF<?xml version='1.0' encoding='windows-1252'?><a>\xC3\xA9</a>", "<passed>"},
      // UTF-8: the first error is the verdict, even before bytes that are not UTF-8.
      {"<a></b>\xFF", "line 1: end tag </b> does not match start tag <a> on line 1"},
      // The declaration and its label are read before a legacy document is decoded.
      {"<?xml version='1.0' standalone='x'?>\xFF", "line 1: standalone must be \"yes\" or \"no\""},
      {"<?xml version='1.0' encoding='bogus'?>\xFF", "line 1: unknown encoding \"bogus\""},
      {"<?xml version='1.0' encoding='utf-16'?>\xFF",
       "line 1: encoding \"utf-16\" declared, but the document has no UTF-16 byte-order mark"},
      // A legacy document is decoded whole before it is checked.
      {"<?xml version='1.0' encoding='Shift_JIS'?>\r\n<\x93\xFA>\x93\xFA\x96\x7B</\x96\x7B>",
       "line 2: end tag </\xE6\x9C\xAC> does not match start tag <\xE6\x97\xA5> on line 2"},
      {"<?xml version='1.0' encoding='Shift_JIS'?>\n<a></b>\n\x81\x20",
       "line 3: byte 0x81 starts a sequence that is not valid in encoding shift_jis"},
      {"<?xml version='1.0' encoding='shift_jis'?><a>&bad;\x93",
       "line 1: document ends inside a multi-byte character of encoding shift_jis"},
      {"<?xml version='1.0' encoding='euc-jp'?><a>\xC6\xFC\xC6",
       "line 1: document ends inside a multi-byte character of encoding euc-jp"},
      {"<?xml version='1.0' encoding='gb18030'?><a>\x81\x30\x81\x30\xD6\xD0</a>", "<passed>"},
      {"<?xml version='1.0' encoding='iso-2022-jp'?><a>\x1B$BF|\x1B(B</a>\x1B$",
       "line 1: document ends inside a multi-byte character of encoding iso-2022-jp"},
      // So is a UTF-16 document, declaration included.
      {Utf16(u"<a>\n</b>", false) + "x", "line 2: document ends inside a UTF-16 code unit"},
      {Utf16(u"<?xml version='2.0'?>\n<a>\xD800</a>", true), "line 2: unpaired UTF-16 surrogate"},
      {Utf16(u"<?xml version='1.0' encoding='bogus'?><a/>", false), "line 1: unknown encoding \"bogus\""},
      {Utf16(u"<?xml version='1.0' encoding='bogus'?><a/>", false) + "x",
       "line 1: document ends inside a UTF-16 code unit"},
      {Utf16(u"<a>\n\xD800", true), "line 2: unpaired UTF-16 surrogate"},
      {Utf16(u"<a>\r\n<b>\r\n</a>", true), "line 3: end tag </a> does not match start tag <b> on line 2"},
      {Utf16(u"<testsuite><testcase>\U0001F600<failure/></testcase></testsuite>", false),
       "<passed> junit=1 tests=1 failures=1 errors=0 skipped=0"},
  };
  return kCases;
}

// Every document of the tables, fed in two pieces cut at every offset and in pieces of one byte,
// gets the whole document's verdict, error text and counts.
TEST(XmlCheckTest, StreamGivesTheWholeDocumentsVerdictWhereverItIsCut) {
  std::vector<std::string> docs = AcceptedDocuments();
  for (const auto* table : {&RejectedDocuments(), &EncodedDocuments()}) {
    for (const DocCase& c : *table) docs.push_back(c.doc);
  }
  for (const CountCase& c : CountCases()) docs.push_back(c.document);
  for (const DocCase& c : StreamDocuments()) {
    const std::string whole = WholeVerdict(c.doc);
    EXPECT_EQ(c.error.starts_with("<passed>") && !c.error.starts_with("<passed> ") ? whole.substr(0, 8) : whole,
              c.error)
        << c.doc;
    docs.push_back(c.doc);
  }
  for (const std::string& doc : docs) {
    const std::string whole = WholeVerdict(doc);
    std::vector<size_t> bytes;
    for (size_t k = 1; k < doc.size(); ++k) bytes.push_back(k);
    EXPECT_EQ(StreamVerdict(doc, bytes), whole) << "pieces of one byte: " << doc;
    for (size_t k = 0; k <= doc.size(); ++k) {
      EXPECT_EQ(StreamVerdict(doc, {k}), whole) << "cut at " << k << ": " << doc;
    }
  }
}

// Tokens far longer than the pieces (a name, the spaces of an end tag, a reference's digits, a
// DOCTYPE's head, the XML declaration), whose pieces gather before they are read again, still get
// the whole document's verdict, also when the error is in the gathered bytes or just after them.
TEST(XmlCheckTest, StreamTokensOfManyPiecesGetTheWholeDocumentsVerdict) {
  const std::string name(300 << 10, 'n');
  const std::string spaces(300 << 10, ' ');
  const std::string digits(200 << 10, '0');
  const std::vector<std::string> docs = {
      "<" + name + "></" + name + spaces + ">",
      "<" + name + "></" + name + spaces + "x>",
      "<" + name + "></" + name + "m" + spaces + ">",
      "<" + name + ">\n\n</" + name + spaces + "\n",
      "<a>&#" + digits + "65;</a>",
      "<a>&#" + digits + "65</a>",
      "<!DOCTYPE " + name + " [<!ENTITY x 'y'>]><" + name + "/>",
      "<?xml version='1.0'" + spaces + "encoding='utf-8'?><a/>",
      "<?xml version='1.0'" + spaces + "encoding='latin1'?><a>\xE9</a>",
  };
  for (const std::string& doc : docs) {
    const std::string whole = WholeVerdict(doc);
    for (const size_t piece : {size_t{1000}, size_t{4096}, size_t{65536}, size_t{100000}}) {
      std::vector<size_t> cuts;
      for (size_t at = piece; at < doc.size(); at += piece) cuts.push_back(at);
      EXPECT_EQ(StreamVerdict(doc, cuts), whole) << "pieces of " << piece << ": " << doc.substr(0, 40) << "...";
    }
  }
}

// An error is returned as soon as it is certain: at once in UTF-8, while in a decoded document
// it waits until the decoding has ended without an error of its own.
TEST(XmlCheckTest, StreamErrorsAreFinalWhenNothingCanComeBeforeThem) {
  const std::string mismatch = "line 1: end tag </b> does not match start tag <a> on line 1";
  {
    XmlStreamCheck check;
    const auto fed = check.Feed("<a></b>");
    ASSERT_FALSE(fed);
    EXPECT_EQ(fed.error().text, mismatch);
    EXPECT_EQ(check.Feed("\xFF").error().text, mismatch);
    EXPECT_EQ(check.Finish().error().text, mismatch);
  }
  struct Case {
    std::string name;
    std::string first, second;  // the mismatch is in the first piece
    std::string verdict;        // and this is the whole document's
    bool second_fails;          // whether feeding the second piece already gives it
  };
  const std::string sjis = "<?xml version='1.0' encoding='Shift_JIS'?><a></b>";
  const Case kCases[] = {
      {"UTF-16, decodes to the end", Utf16(u"<a></b>", false), Utf16(u"\U0001F600", false).substr(2), mismatch, false},
      {"UTF-16, unpaired surrogate later", Utf16(u"<a></b>", false), Utf16(u"\xDC00", false).substr(2),
       "line 1: unpaired UTF-16 surrogate", true},
      {"UTF-16, odd byte at the end", Utf16(u"<a></b>", false), "x", "line 1: document ends inside a UTF-16 code unit",
       false},
      {"Shift_JIS, decodes to the end", sjis, "\x93\xFA", mismatch, false},
      {"Shift_JIS, invalid later", sjis, "\x81\x20",
       "line 1: byte 0x81 starts a sequence that is not valid in encoding shift_jis", true},
      {"Shift_JIS, cut character at the end", sjis, "\x93",
       "line 1: document ends inside a multi-byte character of encoding shift_jis", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(WholeVerdict(c.first + c.second), c.verdict) << c.name;
    XmlStreamCheck check;
    EXPECT_TRUE(check.Feed(c.first)) << c.name;
    const auto second = check.Feed(c.second);
    EXPECT_EQ(!second, c.second_fails) << c.name;
    if (!second) {
      EXPECT_EQ(second.error().text, c.verdict) << c.name;
    }
    const auto end = check.Finish();
    ASSERT_FALSE(end) << c.name;
    EXPECT_EQ(end.error().text, c.verdict) << c.name;
  }
}

}  // namespace
}  // namespace base
