#include "sdk/configuration/core_config/json_fields.h"

#include <gtest/gtest.h>

namespace sdk::configuration::core_config {
namespace {

std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParseJSONTest, NestingLimitAndErrorTexts) {
  const std::string tooDeep = "invalid JSON: arrays and objects nested deeper than 1000 levels";
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;  // "" when the document parses
  } cases[] = {
      {"at the limit", Nested(kMaxNesting), ""},
      {"one past the limit", Nested(kMaxNesting + 1), tooDeep},
      {"objects count too", "{\"a\":" + Nested(kMaxNesting) + "}", tooDeep},
      // Brackets inside texts are not nesting, an escaped quote does not end the text.
      {"brackets in a text", "{\"a\":\"\\\"" + std::string(5000, '[') + "\"}", ""},
      // The parser's quote of what it read last never reaches the text.
      {"quote dropped", "{\"IAMToken\":\"Bearer secret\n\"}",
       "invalid JSON: parse error at line 2, column 0: syntax error while parsing value - invalid string: control "
       "character U+000A (LF) must be escaped to \\u000A or \\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = ParseJSON(c.bytes);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed) << parsed.error().text;
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().text, c.error);
    }
  }
}

}  // namespace
}  // namespace sdk::configuration::core_config
