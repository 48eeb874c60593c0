/*
 * Checks CheckJson and IsValidJson side by side: one table of texts that must pass, one of texts
 * that must fail with an exact message and offset, and generated texts for very deep nesting and
 * for strings of many lengths. The messages are compared whole, so rewording an error in the
 * validator means changing the table too.
 */
#include "base/json_validity.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(JsonValidityTest, AcceptsOneJsonText) {
  const std::string kAccepted[] = {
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
  for (const std::string& text : kAccepted) {
    // The message after << is evaluated only when the check fails, which is why it may call
    // error().
    EXPECT_TRUE(CheckJson(text).has_value()) << text << ": " << CheckJson(text).error().text;
    EXPECT_TRUE(IsValidJson(text)) << text;
  }
}

TEST(JsonValidityTest, RejectsEverythingElse) {
  struct Case {
    // A std::string and not a char pointer, so that cases can hold a zero byte; those give their
    // length explicitly, or the text would end at it.
    std::string text;
    std::string error;
  };
  // Offsets count bytes from 0 and point at the fault, except that unterminated strings, bad
  // numbers and misspelt words are reported at their first byte: 1e fails at 0, not at 2.
  const Case kRejected[] = {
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
  for (const Case& c : kRejected) {
    const auto result = CheckJson(c.text);
    // Ends the test on an accepted text, since error() below needs a failed result.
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

}  // namespace
}  // namespace base
