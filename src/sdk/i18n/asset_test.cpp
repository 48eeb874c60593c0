/*
 * Checks the built-in catalogues against their source files and a fixed list of message ids, then
 * lookup by name, then decompression and its error texts. The catalogue test goes from names to
 * unpacked bytes to parsed entries, and stops where a later step would have nothing to work on.
 * The decompression test packs and damages its own data with zlib, so it does not depend on the
 * catalogues. Both lists below are matched exactly, so a new locale or message must be added here
 * too.
 */
#include "sdk/i18n/asset.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

namespace sdk::i18n {
namespace {

// Kept in sorted order, because the test sorts the names it gets and compares the two lists whole.
const std::vector<std::string> kNames = {
    "i18n/resources/de_DE.all.json",   "i18n/resources/en_US.all.json", "i18n/resources/es_ES.all.json",
    "i18n/resources/fr_FR.all.json",   "i18n/resources/it_IT.all.json", "i18n/resources/ja_JP.all.json",
    "i18n/resources/ko_KR.all.json",   "i18n/resources/pt_BR.all.json", "i18n/resources/zh_Hans.all.json",
    "i18n/resources/zh_Hant.all.json",
};

// Each id is also the English text. An id listed twice here would break the comparison of counts
// with a correct catalogue.
const std::vector<std::string> kIds = {
    "\nEnter a number",
    "An error occurred when creating log file '{{.Path}}':\n{{.Error}}\n\n",
    "An error occurred while dumping request:\n{{.Error}}\n",
    "An error occurred while dumping response:\n{{.Error}}\n",
    "Could not read from input: ",
    "Elapsed:",
    "FAILED",
    "Invalid token: ",
    "OK",
    "Please enter 'y', 'n', 'yes' or 'no'.",
    "Please enter a number between 1 to {{.Count}}.",
    "Please enter a valid floating number.",
    "Please enter a valid number.",
    "Please enter value.",
    "REQUEST:",
    "RESPONSE:",
    "Remote server error. Status code: {{.StatusCode}}, error code: {{.ErrorCode}}, message: {{.Message}}",
    "Unable to save plugin config: ",
};

// A multiset ignores order but counts repeats, so a translation may move its placeholders but not
// drop or double one. The matched text is kept as written, so "{{.Path}}" and "{{ .Path }}" count
// as different.
std::multiset<std::string> Placeholders(const std::string& text) {
  static const std::regex placeholder(R"(\{\{\s*\.[A-Za-z0-9_]+\s*\}\})");
  std::multiset<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder); it != std::sregex_iterator(); ++it) {
    found.insert(it->str());
  }
  return found;
}

// Text made only of line breaks has no other character to find, so its whole length counts.
// "\nEnter a number" gives 1.
size_t LeadingBreaks(const std::string& s) {
  return s.find_first_not_of('\n') == std::string::npos ? s.size() : s.find_first_not_of('\n');
}
// The bound on n keeps text made only of line breaks from being read past its start. An id ending
// in "{{.Error}}\n\n" gives 2.
size_t TrailingBreaks(const std::string& s) {
  size_t n = 0;
  while (n < s.size() && s[s.size() - 1 - n] == '\n') ++n;
  return n;
}

// Keeps only what follows the last slash, so "i18n/resources/de_DE.all.json" is read from
// de_DE.all.json in the source folder. Binary mode leaves line endings alone, which the byte
// comparison needs on Windows. A file that cannot be opened gives empty text, and the comparison
// then fails.
std::string ReadSource(const std::string& name) {
  std::string base = name.substr(name.find_last_of('/') + 1);
  std::ifstream in(std::string(OVRA_SOURCE_DIR) + "/resources/i18n/" + base, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every built-in catalogue is the file translators edit, carries every message exactly once, and
// keeps each message's placeholders and its leading and trailing line breaks, which the callers'
// output layout relies on.
TEST(Catalogues, EveryCatalogueTranslatesEveryMessageWithItsPlaceholders) {
  std::vector<std::string> names = AssetNames();
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names, kNames);

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    auto bytes = Asset(name);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().text;
    EXPECT_EQ(*bytes, ReadSource(name)) << "embedded bytes differ from the source catalogue";

    nlohmann::json doc = nlohmann::json::parse(*bytes);
    ASSERT_TRUE(doc.is_array());
    std::map<std::string, std::string> entries;
    for (const auto& entry : doc) {
      ASSERT_EQ(entry.size(), 2u) << entry.dump();
      std::string id = entry.at("id").get<std::string>();
      EXPECT_TRUE(entries.emplace(id, entry.at("translation").get<std::string>()).second) << "duplicate id " << id;
    }
    // Equal counts here and every listed id found below together rule out both missing and extra
    // messages.
    ASSERT_EQ(entries.size(), kIds.size());
    bool english = name.ends_with("en_US.all.json");
    for (const std::string& id : kIds) {
      SCOPED_TRACE(id);
      auto it = entries.find(id);
      ASSERT_NE(it, entries.end()) << "missing id";
      const std::string& translation = it->second;
      EXPECT_EQ(Placeholders(translation), Placeholders(id));
      EXPECT_EQ(LeadingBreaks(translation), LeadingBreaks(id));
      EXPECT_EQ(TrailingBreaks(translation), TrailingBreaks(id));
      if (english) {
        EXPECT_EQ(translation, id);
      } else {
        // Being equal to the id is allowed, since a word such as "OK" may stay the same in another
        // language.
        EXPECT_FALSE(translation.empty());
      }
    }
  }
}

TEST(Asset, FindsNamesWrittenWithBackslashesAndReportsUnknownNames) {
  auto slashed = Asset("i18n/resources/en_US.all.json");
  auto backslashed = Asset("i18n\\resources\\en_US.all.json");
  ASSERT_TRUE(slashed.has_value());
  ASSERT_TRUE(backslashed.has_value());
  EXPECT_EQ(*slashed, *backslashed);

  // The full stored path is needed, so the bare file name is not found. The error repeats the name
  // as passed, with its backslashes.
  for (std::string missing : {"i18n/resources/xx_XX.all.json", "en_US.all.json", "", "i18n\\resources\\nope"}) {
    auto r = Asset(missing);
    ASSERT_FALSE(r.has_value()) << missing;
    EXPECT_EQ(r.error().text, "Asset " + missing + " not found");
  }
}

std::vector<unsigned char> Compress(const std::string& text) {
  z_stream zs{};
  // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer in place of its own format.
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives an upper limit on the output, so a single deflate call with Z_FINISH can
  // complete the stream.
  std::vector<unsigned char> out(deflateBound(&zs, text.size()) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // Cuts the buffer to the bytes really written; spare zeros at the end would not belong to the
  // gzip data.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(Gunzip, RoundTripsAndNamesTheCatalogueInItsErrors) {
  std::string text(100000, 'x');
  // Varies every seventh byte (a, h, o, v, then c at index 28), so the text is not one single run.
  for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  std::vector<unsigned char> packed = Compress(text);
  auto back = Gunzip("big", packed);
  ASSERT_TRUE(back.has_value()) << back.error().text;
  EXPECT_EQ(*back, text);

  // The first half ends inside the stream and has no trailer, so the reader runs out of input.
  std::vector<unsigned char> cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  std::vector<unsigned char> badChecksum = packed;
  // The trailer is 8 bytes, the checksum and then the length, so size - 6 is the checksum's third
  // byte. The packed data stays whole and only the final check can fail.
  badChecksum[badChecksum.size() - 6] ^= 0xff;  // inside the CRC-32 of the trailer
  std::vector<unsigned char> notGzip = {'[', ']'};
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::string error;
  } cases[] = {
      {"cut short", cut, "Read \"a\\\\b\": unexpected EOF"},
      {"empty", {}, "Read \"a\\\\b\": unexpected EOF"},
      {"bad checksum", badChecksum, "Read \"a\\\\b\": gzip: invalid checksum"},
      {"not gzip", notGzip, "Read \"a\\\\b\": gzip: invalid header"},
  };
  for (const Case& c : cases) {
    // The backslash in the name shows that errors quote and escape it: a\b is reported as "a\\b".
    auto r = Gunzip("a\\b", c.bytes);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().text, c.error) << c.what;
  }
}

}  // namespace
}  // namespace sdk::i18n
