#include "base/json_validity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/printable.h"

namespace base {
namespace {

// Texts every check must accept.
const std::vector<std::string> kJsonAccepted = {
    "{}",
    "[]",
    "0",
    "-0",
    "1.5e+10",
    "-12.25E-3",
    "1E5",
    "\"\"",
    "true",
    "false",
    "null",
    " \t\r\n{\"a\" : [1, 2.0, {\"b\": null}], \"a\": \"dup keys are grammatical\"} \n",
    R"(["\" \\ \/ \b \f \n \r \t \u00e9 \uD83D\uDE00 \ud800"])",  // a lone surrogate escape is grammatical
    "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
    std::string("\"\x7F\""),
    "[[[[[[[[[[]]]]]]]]]]",
    "{\"a\":{\"b\":{\"c\":[{}]}}}",
};

struct JsonRejected {
  std::string text;
  std::string error;
};
// Texts every check must reject, with the error it must give.
const std::vector<JsonRejected> kJsonRejected = {
    {"", "unexpected end of input at offset 0"},
    {"   ", "unexpected end of input at offset 3"},
    {"{} {}", "unexpected character '{' after the JSON value at offset 3"},
    {"1 2", "unexpected character '2' after the JSON value at offset 2"},
    {"[1,]", "unexpected character ']' at offset 3"},
    {"[1 2]", "unexpected character '2', expected ',' or ']' at offset 3"},
    {"{\"a\" 1}", "unexpected character '1', expected ':' at offset 5"},
    {"{\"a\":1,}", "unexpected character '}', expected an object key at offset 7"},
    {"{a:1}", "unexpected character 'a', expected an object key at offset 1"},
    {"[1}", "unexpected character '}', expected ',' or ']' at offset 2"},
    {"{\"a\":1]", "unexpected character ']', expected ',' or '}' at offset 6"},
    {"[", "unexpected end of input at offset 1"},
    {"[[]", "unexpected end of input at offset 3"},
    {"01", "unexpected character '1' after the JSON value at offset 1"},
    {"+1", "unexpected character '+' at offset 0"},
    {"1.", "invalid number at offset 0"},
    {".5", "unexpected character '.' at offset 0"},
    {"1e", "invalid number at offset 0"},
    {"-", "invalid number at offset 0"},
    {"NaN", "unexpected character 'N' at offset 0"},
    {"tru", "unexpected character 't' at offset 0"},
    {"nul1", "unexpected character 'n' at offset 0"},
    {"\"abc", "unterminated string at offset 0"},
    {"\"a\\x\"", "invalid escape in string at offset 2"},
    {"\"\\u12G4\"", "invalid \\u escape in string at offset 1"},
    {"\"\\u12\"", "invalid \\u escape in string at offset 1"},
    {"\"tab\there\"", "unescaped control character in string at offset 4"},
    {"\"new\nline\"", "unescaped control character in string at offset 4"},
    {std::string("\"\0\"", 3), "unescaped control character in string at offset 1"},
    {"\"\xC3\"", "invalid UTF-8 in string at offset 1"},
    {"\"\xC0\xAF\"", "invalid UTF-8 in string at offset 1"},               // overlong
    {"\"\xED\xA0\x80\"", "invalid UTF-8 in string at offset 1"},           // encoded surrogate
    {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 in string at offset 1"},       // above U+10FFFF
    {"\"0123456789abcdef\xFF\"", "invalid UTF-8 in string at offset 17"},  // after a 16-byte run
    {"\xEF\xBB\xBF{}", "unexpected byte 0xef at offset 0"},                // no byte-order mark in JSON
    {std::string("{}\0", 3), "unexpected byte 0x00 after the JSON value at offset 2"},
    {"[1,\f2]", "unexpected byte 0x0c at offset 3"},
};

// Texts whose tokens a piece may end inside; an empty error means the text is accepted.
const std::vector<JsonRejected> kJsonCutInside = {
    {"\"\\u00e9\"", ""},
    {"[\"\\uD83D\\uDE00\"]", ""},  // a surrogate pair escape
    {"\"\xE2\x82\xAC\xF0\x9F\x98\x80\"", ""},
    {"-0.5e+10", ""},
    {" [-0.5e+10, 0.25E-1, -7] ", ""},
    {"{\"t\":true,\"f\":false,\"n\":null}", ""},
    {" \t\r\n", "unexpected end of input at offset 4"},
    {"\"\\", "unterminated string at offset 0"},
    {"\"abc\\u00e9", "unterminated string at offset 0"},
    {"\"\\uD83D\\u", "invalid \\u escape in string at offset 7"},
    {"\"\\uD83D\\uDE0\"", "invalid \\u escape in string at offset 7"},
    {"[\"\xE2\x82", "invalid UTF-8 in string at offset 2"},
    {"\"\xF0\x9F\x98\"", "invalid UTF-8 in string at offset 1"},
    {"-0.5e+", "invalid number at offset 0"},
    {"[-0.5e+x]", "invalid number at offset 1"},
    {"-0.5e+10]", "unexpected character ']' after the JSON value at offset 8"},
    {"fals", "unexpected character 'f' at offset 0"},
    {"[truE]", "unexpected character 't' at offset 1"},
    {"true x", "unexpected character 'x' after the JSON value at offset 5"},
    {"nullx", "unexpected character 'x' after the JSON value at offset 4"},
    {"{\"a\":[1]} \n\xC3\xA9", "unexpected byte 0xc3 after the JSON value at offset 11"},
};

TEST(JsonValidityTest, AcceptsOneJsonText) {
  for (const std::string& text : kJsonAccepted) {
    EXPECT_TRUE(CheckJson(text).has_value()) << text << ": " << CheckJson(text).error().text;
    EXPECT_TRUE(IsValidJson(text)) << text;
  }
}

TEST(JsonValidityTest, RejectsEverythingElse) {
  for (const JsonRejected& c : kJsonRejected) {
    const auto result = CheckJson(c.text);
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error().text, c.error) << c.text;
    EXPECT_FALSE(IsValidJson(c.text)) << c.text;
  }
}

TEST(JsonValidityTest, DeepNestingNeedsNoRecursion) {
  // Deep enough that a validator calling itself for each level would be likely to overrun its
  // stack.
  constexpr size_t kDepth = 1'000'000;
  std::string text(kDepth, '[');
  text.append(kDepth, ']');
  EXPECT_TRUE(IsValidJson(text));

  std::string objects;
  for (size_t i = 0; i < kDepth; ++i) objects += "{\"k\":";
  // An object member needs a value, so the innermost key gets 0 before the braces close.
  objects += "0";
  objects.append(kDepth, '}');
  EXPECT_TRUE(IsValidJson(objects));

  text.pop_back();  // one array left open
  EXPECT_FALSE(IsValidJson(text));
}

TEST(JsonValidityTest, LongStringsCrossTheFastScanBoundaries) {
  // Every length around the 16-byte blocks, with the closing quote or a fault at each position.
  for (size_t n = 0; n < 40; ++n) {
    const std::string body(n, 'x');
    // The closing quote stands at offset n + 1, so with n from 0 to 39 it falls on offsets 1 to 40
    // and crosses the 16-byte marks at 16 and 32.
    EXPECT_TRUE(IsValidJson("\"" + body + "\"")) << n;
    EXPECT_TRUE(IsValidJson("\"" + body + "\\n\xC3\xA9\"")) << n;
    EXPECT_FALSE(IsValidJson("\"" + body + "\x01\"")) << n;
    EXPECT_FALSE(IsValidJson("\"" + body)) << n;
  }
}

std::string JsonVerdict(const Result<void>& result) { return result ? "" : result.error().text; }

// A JsonStreamCheck that also holds it to its promise: once a call returns an error, every later
// call returns that same error.
class JsonPieces {
 public:
  void Feed(std::string_view piece) {
    const Result<void> fed = check_.Feed(piece);
    if (first_) {
      EXPECT_EQ(JsonVerdict(fed), *first_) << "a later piece after an error";
    } else if (!fed) {
      first_ = fed.error().text;
    }
  }
  // The verdict on everything fed.
  std::string Finish() {
    const std::string verdict = JsonVerdict(check_.Finish());
    if (first_) {
      EXPECT_EQ(verdict, *first_) << "the end after an error";
    }
    return verdict;
  }

 private:
  JsonStreamCheck check_;
  std::optional<std::string> first_;
};

std::string FedInPiecesOf(std::string_view text, size_t size) {
  JsonPieces check;
  for (size_t at = 0; at < text.size(); at += size) check.Feed(text.substr(at, size));
  return check.Finish();
}

std::string FedCutAt(std::string_view text, size_t cut, bool empty_piece) {
  JsonPieces check;
  check.Feed(text.substr(0, cut));
  if (empty_piece) check.Feed("");
  check.Feed(text.substr(cut));
  return check.Finish();
}

TEST(JsonValidityTest, PiecesCutAnywhereGiveTheWholeTextsVerdict) {
  for (const JsonRejected& c : kJsonCutInside) {
    EXPECT_EQ(JsonVerdict(CheckJson(c.text)), c.error) << Printable(c.text);
  }
  std::vector<std::string> texts = kJsonAccepted;
  for (const JsonRejected& c : kJsonRejected) texts.push_back(c.text);
  for (const JsonRejected& c : kJsonCutInside) texts.push_back(c.text);
  for (size_t n = 0; n < 40; ++n) {
    const std::string body(n, 'x');
    texts.push_back("\"" + body + "\"");
    texts.push_back("\"" + body + "\\n\xC3\xA9\"");
    texts.push_back("\"" + body + "\x01\"");
    texts.push_back("\"" + body);
  }
  texts.push_back(std::string(40, '[') + std::string(40, ']'));
  texts.push_back(std::string(40, '[') + std::string(39, ']'));

  for (const std::string& text : texts) {
    const std::string want = JsonVerdict(CheckJson(text));
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      EXPECT_EQ(FedCutAt(text, cut, false), want) << Printable(text) << " cut at " << cut;
      EXPECT_EQ(FedCutAt(text, cut, true), want) << Printable(text) << " cut at " << cut << " with an empty piece";
    }
    EXPECT_EQ(FedInPiecesOf(text, 1), want) << Printable(text) << " in 1-byte pieces";
  }
}

TEST(JsonValidityTest, StreamHoldsDeepNestingAcrossPieces) {
  constexpr size_t kDepth = 1'000'000;
  std::string arrays(kDepth, '[');
  arrays.append(kDepth, ']');
  std::string objects;
  for (size_t i = 0; i < kDepth; ++i) objects += "{\"k\":";
  objects += "-0.5e+10";
  objects.append(kDepth, '}');
  std::string open = arrays;
  open.pop_back();

  struct Case {
    const std::string& text;
    std::string error;
  };
  const Case kCases[] = {
      {arrays, ""},
      {objects, ""},
      {open, "unexpected end of input at offset " + std::to_string(open.size())},
  };
  for (const Case& c : kCases) {
    for (const size_t size : {size_t{1}, size_t{4093}, size_t{1} << 20}) {
      EXPECT_EQ(FedInPiecesOf(c.text, size), c.error) << c.text.size() << " bytes in pieces of " << size;
    }
  }
}

}  // namespace
}  // namespace base
