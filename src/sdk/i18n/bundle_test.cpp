/*
 * Checks Bundle with small in-memory catalogues, so no embedded data is needed for the
 * translations themselves. The tests cover lookup with its fallbacks, merging of two files of one
 * language, and refusal of bad input. Each test builds its own Bundle, so nothing loaded in one
 * can affect another.
 */
#include "sdk/i18n/bundle.h"

#include <gtest/gtest.h>

namespace sdk::i18n {
namespace {

// The "Blank" entry has an empty translation, which is what triggers the fallback to the id even
// though the id is present.
constexpr std::string_view kGerman = R"([
  {"id": "OK", "translation": "In Ordnung"},
  {"id": "Count {{.Count}}", "translation": "Anzahl {{.Count}}"},
  {"id": "Blank", "translation": ""}
])";

TEST(Bundle, TranslatesFillsPlaceholdersAndFallsBackToTheId) {
  Bundle bundle;
  ASSERT_TRUE(bundle.AddTranslationFile("some/dir/de_DE.all.json", kGerman).has_value());
  auto t = bundle.Tfunc("de-de");
  ASSERT_TRUE(t.has_value()) << t.error().text;
  EXPECT_EQ((*t)("OK", {}), "In Ordnung");
  EXPECT_EQ((*t)("Count {{.Count}}", {{"Count", "3"}}), "Anzahl 3");
  // Missing ids and empty translations give the id itself, placeholders left as they are.
  EXPECT_EQ((*t)("Invalid grant type: {{.X}}", {{"X", "1"}}), "Invalid grant type: {{.X}}");
  EXPECT_EQ((*t)("Blank", {}), "Blank");

  // Only "de-de" was loaded. A shorter tag is not resolved to it here; prefix matching is done by
  // the free function Tfunc before it asks the bundle.
  EXPECT_FALSE(bundle.Tfunc("de").has_value());
  EXPECT_FALSE(bundle.Tfunc("fr-fr").has_value());
}

TEST(Bundle, LaterCatalogueOfTheSameLanguageAddsToTheFirst) {
  Bundle bundle;
  ASSERT_TRUE(bundle.AddTranslationFile("de_DE.all.json", kGerman).has_value());
  auto before = bundle.Tfunc("de-de");
  // The file name differs from the first, but both give the tag "de-de", so the entries merge:
  // "OK" is replaced, "New" is added and "Count {{.Count}}" stays.
  ASSERT_TRUE(bundle
                  .AddTranslationFile("x/de_DE.json", R"([{"id": "OK", "translation": "Gut"},
                                                         {"id": "New", "translation": "Neu"}])")
                  .has_value());
  auto after = bundle.Tfunc("de-de");
  EXPECT_EQ((*after)("OK", {}), "Gut");
  EXPECT_EQ((*after)("New", {}), "Neu");
  EXPECT_EQ((*after)("Count {{.Count}}", {{"Count", "1"}}), "Anzahl 1");
  EXPECT_EQ((*before)("OK", {}), "In Ordnung");  // functions already made keep their catalogue
}

TEST(Bundle, RejectsBadNamesAndContentWithoutLoadingAnything) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string errorPart;
  } cases[] = {
      {"i18n/resources/all.json", "[]", "names no known language"},
      {"de_DE.fr_FR.json", "[]", "more than one language"},
      {"de_DE.all.yaml", "[]", "unsupported catalogue format"},
      {"de_DE.all.json", "[", "is not valid JSON"},
      {"de_DE.all.json", R"({"id": "OK"})", "not a JSON array"},
      {"de_DE.all.json", R"([{"id": "OK", "translation": "a"}, {"id": "X"}])", "entry 2"},
      {"de_DE.all.json", R"([{"id": 1, "translation": "a"}])", "entry 1"},
      {"de_DE.all.json", R"(["OK"])", "entry 1"},
  };
  for (const Case& c : cases) {
    Bundle bundle;
    auto r = bundle.AddTranslationFile(c.name, c.bytes);
    ASSERT_FALSE(r.has_value()) << c.name << " " << c.bytes;
    EXPECT_NE(r.error().text.find(c.errorPart), std::string::npos) << r.error().text;
    // In the "entry 2" case the first entry is valid, so this also shows that entries read before
    // the failure are not kept.
    EXPECT_FALSE(bundle.Tfunc("de-de").has_value()) << c.bytes;
  }
}

}  // namespace
}  // namespace sdk::i18n
