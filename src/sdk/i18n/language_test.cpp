#include "sdk/i18n/language.h"

#include <gtest/gtest.h>

namespace sdk::i18n {
namespace {

TEST(ParseLanguageTags, KeepsTheKnownLanguagesInOrder) {
  struct Case {
    std::string text;
    std::vector<std::string> tags;
  } cases[] = {
      {"de_DE", {"de-de"}},
      {"ZH-hk", {"zh-hk"}},
      {"en_US.UTF-8", {"en-us"}},
      {"de_DE,fr_FR", {"de-de", "fr-fr"}},
      {" fr_CA ; de , fr_CA", {"fr-ca", "de"}},  // trimmed, duplicates dropped
      {"pt_PT", {"pt-pt"}},
      {"zh-Hans-CN", {"zh-hans-cn"}},
      {"klingon", {}},
      {"C.UTF-8", {}},
      {"POSIX", {}},
      {"", {}},
      {",;.", {}},
      {"de DE", {}},  // a blank inside a part is not a segment separator
      // Unicode white space is trimmed as ASCII blanks are.
      {"\u00a0de_DE", {"de-de"}},
      {"de_DE\u00a0", {"de-de"}},
      {"\u3000ja_JP\u2003,\u202ffr_FR\u0085", {"ja-jp", "fr-fr"}},
      {"de\u00a0DE", {}},  // but not inside a part
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLanguageTags(c.text), c.tags) << c.text;
}

TEST(LanguageTags, KnownThroughAnyWholeSegmentPrefix) {
  EXPECT_TRUE(IsKnownLanguage("pt-pt"));
  EXPECT_TRUE(IsKnownLanguage("pt-pt-x"));
  EXPECT_TRUE(IsKnownLanguage("ja"));
  EXPECT_TRUE(IsKnownLanguage("yue-hk"));
  EXPECT_FALSE(IsKnownLanguage("j"));    // not a segment prefix of anything known
  EXPECT_FALSE(IsKnownLanguage("jax"));  // "ja" is a text prefix, not a segment
  EXPECT_FALSE(IsKnownLanguage("utf-8"));
  EXPECT_FALSE(IsKnownLanguage(""));

  EXPECT_EQ(MatchingTags("zh-hans-cn"), (std::vector<std::string>{"zh", "zh-hans", "zh-hans-cn"}));
  EXPECT_EQ(MatchingTags("ja"), (std::vector<std::string>{"ja"}));
  EXPECT_EQ(NormalizeTag("zh_Hant_TW"), "zh-hant-tw");
}

}  // namespace
}  // namespace sdk::i18n
