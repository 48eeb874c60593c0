/*
 * Pins the JSON helpers to exact output: number formatting, string escaping, compact and indented
 * writing and the map[...] notation are compared with literal text, so a change of one character
 * fails. The reading tests run Parse, which signals malformed text by a discarded value, beside
 * ParseBounded, which returns a ParseFailure saying whether nesting was the cause. The
 * table-driven tests of the bounded reader name the failing case through SCOPED_TRACE.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include "base/json_read.h"

namespace base::json {
namespace {

// The cases fix where FormatNumber changes to an exponent: 1e20 is still written as 21 digits and
// 1e21 is not, 1e-6 is written out and 1e-7 is not. Negative zero loses its sign.
TEST(JsonNumber, JavaScriptForms) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {2, "2"},
      {1.5, "1.5"},
      {1000000, "1000000"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {-1.25e-9, "-1.25e-9"},
      {123456.789, "123456.789"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatNumber(c.in), c.want) << c.in;
}

// NotationNumber moves to an exponent much sooner and pads it to two digits: 999999 stays plain
// while 1e6 becomes 1e+06, and 0.0001 stays while 0.00001 becomes 1e-05. No digits are rounded
// away, so 1234567 keeps all seven.
TEST(JsonNumber, NotationForms) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {404, "404"},       {1e6, "1e+06"},     {1234567, "1.234567e+06"},
      {999999, "999999"}, {0.0001, "0.0001"}, {0.00001, "1e-05"},
      {1.5, "1.5"},       {-2, "-2"},         {0, "0"},
      {1e21, "1e+21"},    {1e100, "1e+100"},
  };
  for (const auto& c : cases) EXPECT_EQ(NotationNumber(c.in), c.want) << c.in;
}

TEST(JsonString, Escapes) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\x01\x1f", R"("\n\r\t\u0001\u001f")"},
      {"<a>&b", R"("\u003ca\u003e\u0026b")"},
      {"/ é ü 漢", "\"/ é ü 漢\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"x\xffy\xc3", R"("x\ufffdy\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate is not valid UTF-8
  };
  for (const auto& c : cases) {
    std::string out;
    AppendString(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

TEST(JsonWrite, CompactIndentedAndOrder) {
  OrderedValue o;
  o["z"] = 1;
  o["a"] = OrderedValue::array();
  o["m"] = OrderedValue::object();
  o["l"] = {true, nullptr, 1.5, "x"};
  EXPECT_EQ(Write(o), R"({"z":1,"a":[],"m":{},"l":[true,null,1.5,"x"]})");
  EXPECT_EQ(
      Write(o, Style::Indented),
      "{\n  \"z\": 1,\n  \"a\": [],\n  \"m\": {},\n  \"l\": [\n    true,\n    null,\n    1.5,\n    \"x\"\n  ]\n}");

  // Value orders its keys by byte, so B comes before a, while the OrderedValue above keeps
  // insertion order. Floats with a whole value lose their fraction: 2e0 is written as 2.
  Value sorted = Value::parse(R"({"b":1,"a":{"d":2e0,"c":[1000000.0]},"B":3})");
  EXPECT_EQ(Write(sorted), R"({"B":3,"a":{"c":[1000000],"d":2},"b":1})");
  // 2^53 + 1 has no exact double, so this holds only if integers are written without passing
  // through floating point.
  EXPECT_EQ(Write(Value(static_cast<int64_t>(9007199254740993))), "9007199254740993");
}

TEST(JsonNotation, Values) {
  Value v = Value::parse(R"({"b":[1,"x y",null,true],"a":{},"c":1e6,"d":{"e":404}})");
  EXPECT_EQ(Notation(v), "map[a:map[] b:[1 x y <nil> true] c:1e+06 d:map[e:404]]");
  EXPECT_EQ(Notation(Value::array()), "[]");
  EXPECT_EQ(Notation(Value()), "<nil>");
}

TEST(JsonParse, MalformedIsDiscardedNotThrown) {
  EXPECT_TRUE(Parse("{").is_discarded());
  EXPECT_TRUE(Parse("").is_discarded());
  EXPECT_EQ(Parse(R"({"a":1})")["a"], 1);
}

// Nesting is refused while reading: the parser stops at the first level past the limit, so a
// hostile run of brackets (an answer cut at the 64 MiB body cap) builds nothing.
TEST(JsonParseBounded, NestingLimitWholeAndFirstValue) {
  // nested(2) is [[]], so the argument is exactly the number of levels. Wrapped in one object,
  // nested(kMaxNesting) makes 1001 levels and must fail.
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    std::string name;
    std::string text;
    bool wholeText;
    bool ok;
    bool tooDeep;
  } cases[] = {
      {"at the limit", nested(kMaxNesting), true, true, false},
      {"one past the limit", nested(kMaxNesting + 1), true, false, true},
      {"objects count as levels", "{\"a\":" + nested(kMaxNesting) + "}", true, false, true},
      {"brackets in texts are not levels", "[\"" + std::string(5000, '[') + "\"]", true, true, false},
      {"64 MiB of open brackets", std::string(64 << 20, '['), true, false, true},
      {"a million open objects",
       [] {
         std::string s;
         for (int i = 0; i < (1 << 20); ++i) s += "{\"a\":";
         return s;
       }(),
       true, false, true},
      {"trailing text refused as a whole text", "{\"a\":1} x", true, false, false},
      {"trailing text ignored after the first value", "{\"a\":1} x", false, true, false},
      {"a deep second value is never read", "{} " + std::string(1 << 20, '['), false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = ParseBounded(c.text, kMaxNesting, c.wholeText);
    EXPECT_EQ(parsed.has_value(), c.ok);
    if (!parsed) {
      EXPECT_EQ(parsed.error().tooDeep, c.tooDeep) << parsed.error().message;
    }
    // Parse reads whole texts only; every case without one fails there.
    EXPECT_EQ(Parse(c.text).is_discarded(), !(c.ok && c.wholeText));
  }
}

TEST(JsonParseBounded, SyntaxErrorsNameTheByte) {
  auto parsed = ParseBounded("{\"access_token\":\"secret-part");
  ASSERT_FALSE(parsed);
  EXPECT_FALSE(parsed.error().tooDeep);
  // The text has 28 bytes, 17 up to and including the opening quote of the value and 11 after it;
  // the end of input counts as the byte after them, hence 29.
  EXPECT_EQ(parsed.error().byte, 29u);
  EXPECT_NE(parsed.error().message.find("syntax error"), std::string::npos) << parsed.error().message;
  auto deep = ParseBounded(std::string(10, '['), 5);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "arrays and objects nested deeper than 5 levels");
}

// An array cap keeps the first elements of one top-level member and builds none of the rest;
// everything else of the document is read as without a cap.
TEST(JsonParseBounded, ArrayCapKeepsTheFirstElementsOfOneMember) {
  struct Case {
    std::string name;
    std::string text;
    size_t most;
    std::string want;  // the value built, written compactly; empty: not JSON
    // Counts elements of the list itself, not what they contain: in the case with five mixed
    // elements and a cap of 1 it is 4, whatever is nested inside them.
    size_t cut;
  } cases[] = {
      {"shorter than the cap", R"({"issues":[1,2],"n":3})", 3, R"({"issues":[1,2],"n":3})", 0},
      {"exactly the cap", R"({"issues":[1,2,3]})", 3, R"({"issues":[1,2,3]})", 0},
      {"scalars past the cap", R"({"issues":[1,"a",null,true,2.5]})", 2, R"({"issues":[1,"a"]})", 3},
      {"objects and arrays past the cap",
       R"({"issues":[{"a":[1,{"b":2}]},[3,[4]],{"c":{"d":[]}},[],{}],"paging":{"total":5}})", 1,
       R"({"issues":[{"a":[1,{"b":2}]}],"paging":{"total":5}})", 4},
      {"members after the list are kept", R"({"issues":[{},{}],"z":[1,2,3]})", 1, R"({"issues":[{}],"z":[1,2,3]})", 1},
      {"only the named member", R"({"other":[1,2,3],"issues":[4,5,6]})", 1, R"({"issues":[4],"other":[1,2,3]})", 2},
      {"not at the top level", R"({"a":{"issues":[1,2,3]},"b":[{"issues":[1,2]}]})", 1,
       R"({"a":{"issues":[1,2,3]},"b":[{"issues":[1,2]}]})", 0},
      {"a member that is no list", R"({"issues":{"x":[1,2]}})", 1, R"({"issues":{"x":[1,2]}})", 0},
      {"a top-level array", R"([[1,2,3]])", 1, R"([[1,2,3]])", 0},
      {"a cap of none", R"({"issues":[1,2]})", 0, R"({"issues":[]})", 2},
      {"the rest must still be JSON", R"({"issues":[1,2,{"a":]})", 1, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at a value no case expects, so a reader that leaves cut unset when nothing is dropped
    // fails the cases that want 0.
    size_t cut = 99;
    auto parsed = ParseBounded(c.text, ArrayCap{"issues", c.most, &cut});
    if (c.want.empty()) {
      EXPECT_FALSE(parsed);
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->dump(), c.want);
    EXPECT_EQ(cut, c.cut);
  }
  // The nesting limit still holds inside the elements that are skipped.
  auto deep =
      ParseBounded(R"({"issues":[1,)" + std::string(20, '[') + std::string(20, ']') + "]}", ArrayCap{"issues", 1}, 10);
  // The object and the list take levels 1 and 2, so with a limit of 10 the ninth of the 20
  // brackets opens level 11 and stops the reading.
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().tooDeep);
}

}  // namespace
}  // namespace base::json
