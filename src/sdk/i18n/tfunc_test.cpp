#include "sdk/i18n/tfunc.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sdk/i18n/asset.h"

namespace sdk::i18n {
namespace {

// Distinct in every catalogue, so its translation tells which catalogue a function serves.
constexpr const char* kProbe = "Please enter value.";

std::string ProbeIn(const std::string& catalogue) {
  auto bytes = Asset("i18n/resources/" + catalogue + ".all.json");
  EXPECT_TRUE(bytes.has_value());
  for (const auto& entry : nlohmann::json::parse(*bytes)) {
    if (entry.at("id") == kProbe) return entry.at("translation").get<std::string>();
  }
  ADD_FAILURE() << "no probe in " << catalogue;
  return "";
}

TEST(Tfunc, ChoosesTheCatalogueForTheLocale) {
  struct Case {
    std::vector<std::string> sources;
    std::string catalogue;
  } cases[] = {
      {{""}, "en_US"},
      {{}, "en_US"},
      {{"en_US"}, "en_US"},
      {{"de_DE"}, "de_DE"},
      {{"ja_JP"}, "ja_JP"},
      {{"ja_JP.UTF-8"}, "ja_JP"},
      {{"ko"}, "ko_KR"},
      {{"fr_CA"}, "fr_FR"},  // fr-ca has no catalogue, fr does
      {{"pt_PT"}, "pt_BR"},  // the only Portuguese catalogue
      {{"es-MX"}, "es_ES"},
      {{"it_IT"}, "it_IT"},
      {{"zh_TW"}, "zh_Hant"},
      {{"zh_HK"}, "zh_Hant"},
      {{"ZH-hk"}, "zh_Hant"},
      {{"zh-Hant-TW"}, "zh_Hant"},
      {{"zh_CN"}, "zh_Hans"},
      {{"zh_SG"}, "zh_Hans"},
      {{"zh_Hans"}, "zh_Hans"},
      {{"en_GB"}, "en_US"},
      {{"klingon"}, "en_US"},
      {{"de_DE,fr_FR"}, "de_DE"},  // the first parsed tag with a catalogue wins
      {{"xx_YY,fr_FR"}, "fr_FR"},
      {{"nl_NL"}, "en_US"},  // a known language without a catalogue
      {{"", "it_IT"}, "it_IT"},
      {{"klingon", "ko_KR"}, "ko_KR"},
      {{"en_US", "de_DE"}, "en_US"},
      {{"de_DE", "fr_FR"}, "de_DE"},
      {{"\u00a0de_DE"}, "de_DE"},  // a no-break space before the locale is white space
      {{"ja_JP\u3000"}, "ja_JP"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& s : c.sources) label += "[" + s + "]";
    EXPECT_EQ(Tfunc(c.sources)(kProbe, {}), ProbeIn(c.catalogue)) << label;
  }
}

TEST(Tfunc, FillsPlaceholdersAndLeavesUnknownIdsInEnglish) {
  TranslateFunc german = Tfunc({"de_DE"});
  EXPECT_EQ(german("Please enter a number between 1 to {{.Count}}.", {{"Count", "7"}}),
            "Geben Sie eine Zahl zwischen 1 und 7 ein.");
  EXPECT_EQ(german("FAILED", {}), "FEHLGESCHLAGEN");
  for (const char* locale : {"de_DE", "ja_JP", "en_US", "zh_TW", ""}) {
    EXPECT_EQ(Tfunc({locale})("Invalid grant type: ", {}), "Invalid grant type: ") << locale;
  }
  TranslateFunc english = Tfunc({"en_US"});
  EXPECT_EQ(english("An error occurred when creating log file '{{.Path}}':\n{{.Error}}\n\n",
                    {{"Path", "/x/%d"}, {"Error", "boom"}}),
            "An error occurred when creating log file '/x/%d':\nboom\n\n");
}

// A plug-in's own catalogue joins the SDK's of its locale: functions made afterwards serve both,
// for every locale that chooses that catalogue. Bad catalogues are refused whole.
TEST(AddCatalogue, PluginIdsAreTranslatedBesideTheSdks) {
  const std::string id = "Memo {{.Name}} saved.";
  ASSERT_TRUE(AddCatalogue("memo/de_DE.all.json", R"([{"id": "Memo {{.Name}} saved.",
                                                        "translation": "Notiz {{.Name}} gespeichert."}])")
                  .has_value());
  for (const char* locale : {"de_DE", "de_AT.UTF-8", "de"}) {
    TranslateFunc t = Tfunc({locale});
    EXPECT_EQ(t(id, {{"Name", "x"}}), "Notiz x gespeichert.") << locale;
    EXPECT_EQ(t("FAILED", {}), "FEHLGESCHLAGEN") << locale;
  }
  EXPECT_EQ(Tfunc({"fr_FR"})(id, {{"Name", "x"}}), "Memo x saved.");  // no French entry: English, filled

  const struct {
    std::string name;
    std::string bytes;
    std::string error;
  } refused[] = {
      {"memo/utf-8.all.json", "[]",
       "with a known language (built in: de_DE, en_US, es_ES, fr_FR, it_IT, ja_JP, ko_KR, pt_BR"},
      {"memo/de_DE.json", "[]", "the name must end in <locale>.all.json"},
      {"memo/fr_FR.all.json", "{broken", "is not valid JSON"},
      {"memo/fr_FR.all.json", R"([{"id": "a", "translation": "b"}, {"id": "c"}])", "entry 2 is not an object"},
  };
  for (const auto& c : refused) {
    auto r = AddCatalogue(c.name, c.bytes);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_NE(r.error().text.find(c.error), std::string::npos) << r.error().text;
  }
  EXPECT_EQ(Tfunc({"fr_FR"})("a", {}), "a");  // the half-good French catalogue left nothing behind
}

// An id the chosen catalogue lacks is the English text, the English catalogue's or else the id
// itself, with its placeholders filled; an id without arguments stays as it is.
TEST(Tfunc, MissingTranslationsFallBackToEnglishFilled) {
  ASSERT_TRUE(
      AddCatalogue("fallback/en_US.all.json", R"([{"id": "greeting {{.Name}}", "translation": "Hello {{.Name}}"}])")
          .has_value());
  ASSERT_TRUE(AddCatalogue("fallback/de_DE.all.json", R"([{"id": "empty {{.Name}}", "translation": ""}])").has_value());
  const struct {
    std::string locale;
    std::string id;
    Args args;
    std::string text;
  } cases[] = {
      {"de_DE", "greeting {{.Name}}", {{"Name", "Ana"}}, "Hello Ana"},  // English catalogue's text
      {"ja_JP", "greeting {{.Name}}", {{"Name", "Ana"}}, "Hello Ana"},
      {"en_US", "greeting {{.Name}}", {{"Name", "Ana"}}, "Hello Ana"},
      {"de_DE", "Hello {{.Name}}", {{"Name", "Ana"}}, "Hello Ana"},  // in no catalogue: the id
      {"en_US", "Hello {{.Name}}", {{"Name", "Ana"}}, "Hello Ana"},
      {"de_DE", "empty {{.Name}}", {{"Name", "Ana"}}, "empty Ana"},  // an empty translation
      {"de_DE", "50% of {{.Name}}", {}, "50% of {{.Name}}"},         // nothing to fill
      {"de_DE", "FAILED", {}, "FEHLGESCHLAGEN"},                     // translations still win
      {"de_DE",
       "Please enter a number between 1 to {{.Count}}.",
       {{"Count", "7"}},
       "Geben Sie eine Zahl zwischen 1 und 7 ein."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tfunc({c.locale})(c.id, c.args), c.text) << c.locale << " " << c.id;
  }
}

// A plug-in may bring a locale the SDK has no catalogue of: it is chosen for that locale, and the
// SDK's own texts, which it lacks, come in English.
TEST(AddCatalogue, APluginsOwnLocaleIsChosenWithTheSdksTextsInEnglish) {
  ASSERT_TRUE(AddCatalogue("memo/nl_NL.all.json", R"([{"id": "Note {{.Name}} kept.",
                                                        "translation": "Notitie {{.Name}} bewaard."}])")
                  .has_value());
  for (const char* locale : {"nl_NL", "nl_NL.UTF-8", "nl"}) {
    TranslateFunc t = Tfunc({locale});
    EXPECT_EQ(t("Note {{.Name}} kept.", {{"Name", "x"}}), "Notitie x bewaard.") << locale;
    EXPECT_EQ(t("FAILED", {}), "FAILED") << locale;
  }
  EXPECT_EQ(Tfunc({"nl_BE"})("Note {{.Name}} kept.", {{"Name", "x"}}), "Notitie x bewaard.");
  EXPECT_EQ(Tfunc({"de_DE"})("Note {{.Name}} kept.", {{"Name", "x"}}), "Note x kept.");
}

TEST(LoadAssetDeathTest, BrokenBuiltInCatalogueEndsTheProcessWithStatus2) {
  Bundle bundle;
  EXPECT_EXIT(LoadAsset(bundle, "i18n/resources/de_DE.all.json",
                        [](std::string_view) -> base::Result<std::string> { return base::Fail("gone"); }),
              testing::ExitedWithCode(2), "Could not load asset 'i18n/resources/de_DE.all.json': gone");
  EXPECT_EXIT(LoadAsset(bundle, "i18n/resources/de_DE.all.json",
                        [](std::string_view) -> base::Result<std::string> { return std::string("{broken"); }),
              testing::ExitedWithCode(2), "Could not load translations 'i18n/resources/de_DE.all.json': ");

  // An intact catalogue loads and serves its language.
  LoadAsset(bundle, "i18n/resources/de_DE.all.json", [](std::string_view n) { return Asset(n); });
  auto t = bundle.Tfunc("de-de");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ((*t)("OK", {}), "OK");
  EXPECT_EQ((*t)("FAILED", {}), "FEHLGESCHLAGEN");
}

}  // namespace
}  // namespace sdk::i18n
