#include "sdk/plugin/plugin_config.h"

#include <gtest/gtest.h>

#include "support/config_test_env.h"

namespace sdk::plugin {
namespace {

namespace fs = std::filesystem;
using base::json::Value;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

class PluginConfigTest : public ::testing::Test {
 protected:
  fs::path file() const { return tmp_.path() / "plugins/ovra/config.json"; }
  std::unique_ptr<pluginConfig> Make() {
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
  EXPECT_FALSE(store->Get("x").has_value());
  EXPECT_EQ(ReadFile(file()), "{}");
  EXPECT_EQ(testsupport::Mode(file().parent_path()), 0700u);
}

TEST_F(PluginConfigTest, IntConversions) {
  auto s = With(R"({"dec": "42", "oct": "042", "hex": "0x2A", "HEX": "-0X2a", "blank": " 42", "num": 2.9,
                   "neg": -2.9, "flag": true, "big": "2147483648", "bad8": "08", "plus": "+7", "huge": 1e10})");
  struct Case {
    const char* key;
    int want;
    bool ok;
  };
  const Case cases[] = {
      {"dec", 42, true},   {"oct", 34, true},  {"hex", 42, true},   {"HEX", -42, true},  {"blank", 0, false},
      {"num", 2, true},    {"neg", -2, true},  {"flag", 0, false},  {"big", 0, false},   {"bad8", 0, false},
      {"plus", 7, true},   {"huge", 0, false}, {"absent", 0, true},
  };
  for (const auto& c : cases) {
    auto got = s->GetInt(c.key);
    EXPECT_EQ(got.value, c.want) << c.key;
    EXPECT_EQ(!got.error, c.ok) << c.key;
  }
  auto flag = s->GetIntWithDefault("flag", 5);
  EXPECT_EQ(flag.value, 5);
  ASSERT_TRUE(flag.error);
  EXPECT_EQ(flag.error->Error(), "plugin config: invalid type of value for key 'flag', expected type int, but got bool");
}

TEST_F(PluginConfigTest, StringBoolFloatConversions) {
  auto s = With(R"({"n": 2.9, "three": 3, "tiny": 1e-7, "t": true, "yes": "yes", "T": "T", "f": "False",
                   "pi": "3.25", "exp": "1e3", "list": [1]})");
  EXPECT_EQ(s->GetString("n").value, "2.9");
  EXPECT_EQ(s->GetString("three").value, "3");
  EXPECT_EQ(s->GetString("tiny").value, "0.0000001");
  EXPECT_EQ(s->GetString("t").value, "true");
  auto list = s->GetString("list");
  ASSERT_TRUE(list.error);
  EXPECT_EQ(list.error->Error(),
            "plugin config: invalid type of value for key 'list', expected type string, but got []interface {}");

  auto nbool = s->GetBool("n");
  EXPECT_FALSE(nbool.value);
  ASSERT_TRUE(nbool.error);
  EXPECT_EQ(nbool.error->ExpectedType, "bool");
  EXPECT_EQ(nbool.error->Error(), "plugin config: invalid type of value for key 'n', expected type bool, but got float64");
  EXPECT_TRUE(s->GetBool("yes").error);
  EXPECT_TRUE(s->GetBoolWithDefault("yes", true).value) << "the default comes back with the error";
  EXPECT_TRUE(s->GetBool("T").value);
  EXPECT_FALSE(s->GetBoolWithDefault("f", true).value);

  EXPECT_DOUBLE_EQ(s->GetFloat("pi").value, 3.25);
  EXPECT_DOUBLE_EQ(s->GetFloat("exp").value, 1000);
  EXPECT_TRUE(s->GetFloat("t").error);
}

TEST_F(PluginConfigTest, ListsAndMapsConvertAsAWhole) {
  auto s = With(R"({"mixed": [1, "2", true], "nums": ["1", 2.5, null], "m": {"a": 1, "b": null, "c": "x"},
                   "mbad": {"a": []}})");
  EXPECT_EQ(s->GetStringSlice("mixed").value, (std::vector<std::string>{"1", "2", "true"}));
  auto ints = s->GetIntSlice("mixed");
  EXPECT_TRUE(ints.value.empty());
  ASSERT_TRUE(ints.error);
  EXPECT_EQ(ints.error->ExpectedType, "[]int");
  EXPECT_EQ(s->GetFloatSlice("nums").value, (std::vector<double>{1, 2.5, 0}));
  EXPECT_EQ(s->GetStringMapString("m").value, (std::map<std::string, std::string>{{"a", "1"}, {"b", ""}, {"c", "x"}}));
  EXPECT_EQ(s->GetStringMap("m").value.size(), 3u);
  EXPECT_TRUE(s->GetStringMapString("mbad").error);
  EXPECT_EQ(s->GetStringMap("mixed").error->Error(),
            "plugin config: invalid type of value for key 'mixed', expected type map[string]interface{}, but got "
            "[]interface {}");
}

TEST_F(PluginConfigTest, SetEraseAndFileForm) {
  auto s = With(R"({"n": null})");
  EXPECT_FALSE(s->Exists("n"));
  EXPECT_EQ(s->GetWithDefault("n", "dflt"), Value("dflt"));
  ASSERT_TRUE(s->Set("zeta", Value{{"b", 1}, {"a", "<&>"}}).has_value());
  ASSERT_TRUE(s->Set("alpha", 2).has_value());
  EXPECT_EQ(ReadFile(file()), R"({
  "alpha": 2,
  "n": null,
  "zeta": {
    "a": "\u003c\u0026\u003e",
    "b": 1
  }
})");
  WriteFile(file(), "changed behind our back");
  ASSERT_TRUE(s->Erase("missing").has_value());
  EXPECT_NE(ReadFile(file()), "changed behind our back") << "erasing nothing still rewrites";
  ASSERT_TRUE(s->Erase("zeta").has_value());
  EXPECT_EQ(nlohmann::json::parse(ReadFile(file())), nlohmann::json::parse(R"({"alpha": 2, "n": null})"));
}

TEST_F(PluginConfigTest, FailuresOfLoadAndSave) {
  auto s = With("[1, 2]");
  EXPECT_FALSE(s->Get("x").has_value());
  ASSERT_EQ(loadErrors_.size(), 1u);
  EXPECT_EQ(ReadFile(file()), "[1, 2]");

  // The settings directory replaced by a plain file: the save fails, the change stays in memory.
  TempDir other;
  WriteFile(other.path() / "plugins", "");
  pluginConfig broken(std::make_unique<configuration::DiskPersistor>(other.str("plugins/config.json")),
                      [](const base::Error&) {});
  auto r = broken.Set("k", "v");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text.starts_with("Unable to save plugin config: ")) << r.error().text;
  EXPECT_EQ(broken.GetString("k").value, "v");
}

}  // namespace
}  // namespace sdk::plugin
