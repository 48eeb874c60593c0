#include <gtest/gtest.h>
#include <locale.h>

#include "sdk/plugin/plugin_config_store.h"
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

#include "base/platform/env.h"
#include "support/files.h"

namespace sdk::plugin {
namespace {

namespace fs = std::filesystem;
using base::json::Value;
using support::ReadFile;
using support::TempDir;
using support::WriteFile;

// Gives each test its own directory and error list. Stores made here point back to the fixture
// through their error handler, so they must not outlive it.
class PluginConfigTest : public ::testing::Test {
 protected:
  // The parent directories do not exist at first, so a store from Make has to create them.
  fs::path file() const { return tmp_.path() / "plugins/ovra/config.json"; }
  std::unique_ptr<pluginConfig> Make() {
    // The handler only records the error and returns, which lets a test go on and look at the
    // store after a failed load.
    return std::make_unique<pluginConfig>(std::make_unique<configuration::DiskPersistor>(file().string()),
                                          [this](const base::Error& e) { loadErrors_.push_back(e.text); });
  }
  // A store over a file holding `json`.
  std::unique_ptr<pluginConfig> With(const std::string& json) {
    fs::create_directories(file().parent_path());
    WriteFile(file(), json);
    return Make();
  }
  TempDir tmp_;
  std::vector<std::string> loadErrors_;
};

TEST_F(PluginConfigTest, FirstUseCreatesAnEmptyObject) {
  auto store = Make();
  // This Get is the first use; building the store alone touches no file.
  EXPECT_FALSE(store->Get("x").has_value());
  EXPECT_EQ(ReadFile(file()), "{}");
  // The directory mode is checked only where the platform has permission bits; 0700 leaves access
  // to the owner alone.
  if (support::kPermissionBits) {
    EXPECT_EQ(support::Mode(file().parent_path()), 0700u);
  }
}

TEST_F(PluginConfigTest, IntConversions) {
  // "042" is octal, 4*8+2 = 34, and "0x2A" is 2*16+10 = 42. "big" is one above the largest 32-bit
  // integer, and "08" holds a digit that octal lacks.
  auto s = With(R"({"dec": "42", "oct": "042", "hex": "0x2A", "HEX": "-0X2a", "blank": " 42", "num": 2.9,
                   "neg": -2.9, "flag": true, "big": "2147483648", "bad8": "08", "plus": "+7", "huge": 1e10})");
  struct Case {
    const char* key;
    // For a refused value this is the default of GetInt, 0, which is why `ok` is needed to tell it
    // from a stored zero.
    int want;
    bool ok;
  };
  const Case cases[] = {
      {"dec", 42, true}, {"oct", 34, true},  {"hex", 42, true},   {"HEX", -42, true}, {"blank", 0, false},
      {"num", 2, true},  {"neg", -2, true},  {"flag", 0, false},  {"big", 0, false},  {"bad8", 0, false},
      {"plus", 7, true}, {"huge", 0, false}, {"absent", 0, true},
  };
  // "absent" expects 0 without an error: a missing key is not a conversion failure.
  for (const auto& c : cases) {
    auto got = s->GetInt(c.key);
    EXPECT_EQ(got.value, c.want) << c.key;
    EXPECT_EQ(!got.error, c.ok) << c.key;
  }
  // A default other than 0 shows that the caller's value comes back beside the error.
  auto flag = s->GetIntWithDefault("flag", 5);
  EXPECT_EQ(flag.value, 5);
  ASSERT_TRUE(flag.error);
  EXPECT_EQ(flag.error->Error(),
            "plugin config: invalid type of value for key 'flag', expected type int, but got bool");
}

TEST_F(PluginConfigTest, StringBoolFloatConversions) {
  auto s = With(R"({"n": 2.9, "three": 3, "tiny": 1e-7, "t": true, "yes": "yes", "T": "T", "f": "False",
                   "pi": "3.25", "exp": "1e3", "list": [1]})");
  // Numbers come back as the shortest plain decimal: 3 has no ".0", and 1e-7 is written out
  // without an exponent.
  EXPECT_EQ(s->GetString("n").value, "2.9");
  EXPECT_EQ(s->GetString("three").value, "3");
  EXPECT_EQ(s->GetString("tiny").value, "0.0000001");
  EXPECT_EQ(s->GetString("t").value, "true");
  auto list = s->GetString("list");
  ASSERT_TRUE(list.error);
  EXPECT_EQ(list.error->Error(),
            "plugin config: invalid type of value for key 'list', expected type string, but got []interface {}");

  // A number never converts to a flag, so the value is the default false and the error names the
  // stored type, float64.
  auto nbool = s->GetBool("n");
  EXPECT_FALSE(nbool.value);
  ASSERT_TRUE(nbool.error);
  EXPECT_EQ(nbool.error->ExpectedType, "bool");
  EXPECT_EQ(nbool.error->Error(),
            "plugin config: invalid type of value for key 'n', expected type bool, but got float64");
  EXPECT_TRUE(s->GetBool("yes").error);
  EXPECT_TRUE(s->GetBoolWithDefault("yes", true).value) << "the default comes back with the error";
  EXPECT_TRUE(s->GetBool("T").value);
  // The default is true here, so a false result can only come from converting the text "False".
  EXPECT_FALSE(s->GetBoolWithDefault("f", true).value);

  EXPECT_DOUBLE_EQ(s->GetFloat("pi").value, 3.25);
  EXPECT_DOUBLE_EQ(s->GetFloat("exp").value, 1000);
  // The stored flag true has no floating-point form, although GetString turns it into text.
  EXPECT_TRUE(s->GetFloat("t").error);
}

TEST_F(PluginConfigTest, ListsAndMapsConvertAsAWhole) {
  auto s = With(R"({"mixed": [1, "2", true], "nums": ["1", 2.5, null], "m": {"a": 1, "b": null, "c": "x"},
                   "mbad": {"a": []}})");
  // Numbers, texts and flags all have a text form, so the same list that fails as integers below
  // succeeds here.
  EXPECT_EQ(s->GetStringSlice("mixed").value, (std::vector<std::string>{"1", "2", "true"}));
  auto ints = s->GetIntSlice("mixed");
  EXPECT_TRUE(ints.value.empty());
  ASSERT_TRUE(ints.error);
  EXPECT_EQ(ints.error->ExpectedType, "[]int");
  // The null element becomes 0 and keeps its place, so positions in the list still match the file.
  EXPECT_EQ(s->GetFloatSlice("nums").value, (std::vector<double>{1, 2.5, 0}));
  EXPECT_EQ(s->GetStringMapString("m").value, (std::map<std::string, std::string>{{"a", "1"}, {"b", ""}, {"c", "x"}}));
  // The null member is counted too, because this getter passes members through without converting
  // them.
  EXPECT_EQ(s->GetStringMap("m").value.size(), 3u);
  // A list inside the object has no text form, and that one member makes the whole map fail.
  EXPECT_TRUE(s->GetStringMapString("mbad").error);
  EXPECT_EQ(s->GetStringMap("mixed").error->Error(),
            "plugin config: invalid type of value for key 'mixed', expected type map[string]interface{}, but got "
            "[]interface {}");
}

TEST_F(PluginConfigTest, SetEraseAndFileForm) {
  auto s = With(R"({"n": null})");
  EXPECT_FALSE(s->Exists("n"));
  // A key holding null is treated as absent, so the default is returned.
  EXPECT_EQ(s->GetWithDefault("n", "dflt"), Value("dflt"));
  ASSERT_TRUE(s->Set("zeta", Value{{"b", 1}, {"a", "<&>"}}).has_value());
  ASSERT_TRUE(s->Set("alpha", 2).has_value());
  // Keys are sorted whatever the order of the Set calls, and the null entry is kept although
  // Exists denies it. Whole numbers held as doubles appear without a decimal point, and <, & and >
  // are escaped.
  EXPECT_EQ(ReadFile(file()), R"({
  "alpha": 2,
  "n": null,
  "zeta": {
    "a": "\u003c\u0026\u003e",
    "b": 1
  }
})");
  // The store has already loaded, so it does not notice this text. The next save replaces it with
  // the map from memory.
  WriteFile(file(), "changed behind our back");
  ASSERT_TRUE(s->Erase("missing").has_value());
  EXPECT_NE(ReadFile(file()), "changed behind our back") << "erasing nothing still rewrites";
  ASSERT_TRUE(s->Erase("zeta").has_value());
  // Compares parsed JSON, since only the content matters here and the layout was checked above.
  EXPECT_EQ(nlohmann::json::parse(ReadFile(file())), nlohmann::json::parse(R"({"alpha": 2, "n": null})"));
}

TEST_F(PluginConfigTest, ContentThatIsNotAnObjectIsALoadFailure) {
  const struct {
    const char* content;
    const char* error;
  } cases[] = {
      {"null", "json: cannot unmarshal null into field the settings of type map[string]interface {}"},
      {" null\n", "json: cannot unmarshal null into field the settings of type map[string]interface {}"},
      {"[]", "json: cannot unmarshal array into field the settings of type map[string]interface {}"},
      {"\"s\"", "json: cannot unmarshal string into field the settings of type map[string]interface {}"},
      {"0", "json: cannot unmarshal number into field the settings of type map[string]interface {}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // The list belongs to the fixture and is shared by the rounds, so it is emptied for the count
    // below to be 1.
    loadErrors_.clear();
    auto s = With(c.content);
    // The handler returned, so Get answers from an empty map.
    EXPECT_FALSE(s->Get("x").has_value());
    ASSERT_EQ(loadErrors_.size(), 1u);
    // Searches for the message inside the error, which allows other text around it.
    EXPECT_NE(loadErrors_[0].find(c.error), std::string::npos) << loadErrors_[0];
    EXPECT_EQ(ReadFile(file()), c.content) << "the file is never rewritten";
  }
}

TEST_F(PluginConfigTest, FailuresOfLoadAndSave) {
  auto s = With("[1, 2]");
  EXPECT_FALSE(s->Get("x").has_value());
  ASSERT_EQ(loadErrors_.size(), 1u);
  EXPECT_EQ(ReadFile(file()), "[1, 2]");

  // The settings directory replaced by a plain file: the save fails, the change stays in memory.
  TempDir other;
  // A plain file stands where the settings directory should be, so config.json cannot be created
  // below it.
  WriteFile(other.path() / "plugins", "");
  pluginConfig broken(std::make_unique<configuration::DiskPersistor>(other.str("plugins/config.json")),
                      [](const base::Error&) {});
  // Loading fails first, but the empty handler returns, so Set goes on to change the map and then
  // fails to save.
  auto r = broken.Set("k", "v");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text.starts_with("Unable to save plugin config: ")) << r.error().text;
  EXPECT_EQ(broken.GetString("k").value, "v");
}

// Each text read by both readers, which must agree with each other and with the expected value.
void ExpectFloatTable() {
  struct Case {
    const char* text;
    // An empty optional, written {} in the table, means the text must be refused.
    std::optional<double> want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The rows cover accepted forms, the limits of the range, and texts that only one library
  // function would take by itself, such as a leading space or hexadecimal, which plain strtod
  // accepts.
  const Case cases[] = {
      {"0", 0},           {"-0", -0.0},     {"42", 42},     {"+7", 7},
      {"00012", 12},      {"3.25", 3.25},   {".5", 0.5},    {"1.", 1},
      {"-2.5", -2.5},     {"+.5", 0.5},     {"1e3", 1000},  {"1E+3", 1000},
      {"25e-2", 0.25},    {"1e308", 1e308}, {"inf", inf},   {"-Infinity", -inf},
      {"4e-320", 4e-320},  // subnormal: kept
      {"1e309", {}},      {"-1e400", {}},   {"1e-400", {}}, {"1e99999999999", {}},
      {"", {}},           {"+", {}},        {"-", {}},      {"++1", {}},
      {"+-1", {}},        {".", {}},        {"e3", {}},     {"1e", {}},
      {"1e+", {}},        {"1.5x", {}},     {"1 ", {}},     {" 1", {}},
      {"\t1", {}},        {"1,5", {}},      {"1_000", {}},  {"0x10", {}},
      {"-0X1p3", {}},     {"+0x1", {}},
  };
  for (const auto& c : cases) {
    for (auto reader : {FloatTextReader::FromChars, FloatTextReader::Strtod}) {
      const bool strtod = reader == FloatTextReader::Strtod;
      auto got = ParseFloatText(c.text, reader);
      // Stops the function on a mismatch, because the value checks below need both optionals to
      // agree.
      ASSERT_EQ(got.has_value(), c.want.has_value()) << '"' << c.text << "\" strtod=" << strtod;
      if (!got) continue;
      // Compares exactly, not within a tolerance: both readers must round to the same double.
      EXPECT_EQ(*got, *c.want) << '"' << c.text << "\" strtod=" << strtod;
      // -0.0 equals 0.0 in the comparison above, so the sign of "-0" needs its own check.
      EXPECT_EQ(std::signbit(*got), std::signbit(*c.want)) << '"' << c.text << "\" strtod=" << strtod;
    }
  }
  // NaN is unequal to itself and cannot go through the table's comparison.
  for (auto text : {"nan", "-NaN", "nan(x_1)", "NAN()"}) {
    for (auto reader : {FloatTextReader::FromChars, FloatTextReader::Strtod}) {
      auto got = ParseFloatText(text, reader);
      ASSERT_TRUE(got) << text;
      EXPECT_TRUE(std::isnan(*got)) << text;
    }
  }
  // The explicit length of 2 keeps the NUL inside the text. A reader that stopped there and
  // ignored the length would wrongly return 1.
  EXPECT_EQ(ParseFloatText(std::string_view("1\0", 2), FloatTextReader::FromChars), std::nullopt);
  EXPECT_EQ(ParseFloatText(std::string_view("1\0", 2), FloatTextReader::Strtod), std::nullopt);
}

TEST(ParseFloatText, FromCharsAndStrtodAgree) {
  // Holds where the C++ library has a floating-point from_chars; the table then really compares
  // two different readers.
  EXPECT_EQ(DefaultFloatTextReader(), FloatTextReader::FromChars);
  ExpectFloatTable();
}

// The readers ignore a locale whose decimal point is ','. No such locale need be installed: one is
// compiled for the test (localedef needs the C library's locale sources).
TEST(ParseFloatText, LocaleDoesNotChangeTheDecimalPoint) {
#ifdef _WIN32
  GTEST_SKIP() << "the locale is compiled with localedef and found through LOCPATH, both of the GNU C library";
#else
  TempDir tmp;
  WriteFile(tmp.path() / "comma.src",
            "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3\nEND LC_NUMERIC\n");
  const std::string build =
      "localedef -c -f ANSI_X3.4-1968 -i " + tmp.str("comma.src") + " " + tmp.str("xx_COMMA") + " >/dev/null 2>&1";
  (void)std::system(build.c_str());  // warns and exits non-zero about the categories left out
  // The C library reads LOCPATH itself, from the process environment.
  const std::optional<std::string> locpath = base::platform::ProcessEnvironmentValue("LOCPATH");
  ASSERT_TRUE(base::platform::SetEnv("LOCPATH", tmp.str()));
  struct RestoreLocpath {
    const std::optional<std::string>& before;
    ~RestoreLocpath() {
      before ? (void)base::platform::SetEnv("LOCPATH", *before) : (void)base::platform::UnsetEnv("LOCPATH");
    }
  } restoreLocpath{locpath};
  locale_t comma;
  {
#ifdef __SANITIZE_ADDRESS__
    // The C library keeps the path list of a locale found through LOCPATH for the life of the
    // process; the leak checker would report it.
    __lsan::ScopedDisabler keep;
#endif
    comma = newlocale(LC_NUMERIC_MASK, "xx_COMMA", locale_t{});
  }
  if (comma == locale_t{}) GTEST_SKIP() << "could not build a locale with localedef";
  struct Restore {
    locale_t before, comma;
    ~Restore() {
      uselocale(before);
      freelocale(comma);
    }
  } restore{uselocale(comma), comma};
  ASSERT_STREQ(localeconv()->decimal_point, ",");
  ExpectFloatTable();
#endif
}

}  // namespace
}  // namespace sdk::plugin
