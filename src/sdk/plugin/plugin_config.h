// The plug-in's private settings store: JSON values under text keys in the plug-in's own
// config.json, rewritten whole after every change, with typed getters that convert what is stored
// or say in a fixed message why they cannot.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace sdk::plugin {

// A stored value that does not convert to the type asked for.
struct PluginConfigInvalidTypeError {
  std::string Key;
  std::string ExpectedType;
  base::json::Value Value;

  // "plugin config: invalid type of value for key '<Key>', expected type <ExpectedType>, but got
  // <type of Value>" (bool, float64, string, []interface {}, map[string]interface {}).
  std::string Error() const;
};

// What a typed getter gives: the converted value, or the default together with the reason.
template <class T>
struct Typed {
  T value{};
  std::optional<PluginConfigInvalidTypeError> error;
};

using StringMap = std::map<std::string, base::json::Value>;

class PluginConfig {
 public:
  virtual ~PluginConfig() = default;
  // Removes `key` if present and saves, even when nothing was removed.
  virtual base::Result<> Erase(const std::string& key) = 0;
  // Whether Get gives a value; a key holding null does not exist.
  virtual bool Exists(const std::string& key) = 0;
  // The stored value; none when the key is absent or holds null.
  virtual std::optional<base::json::Value> Get(const std::string& key) = 0;
  virtual Typed<bool> GetBool(const std::string& key) = 0;
  virtual Typed<bool> GetBoolWithDefault(const std::string& key, bool def) = 0;
  virtual Typed<double> GetFloat(const std::string& key) = 0;
  virtual Typed<std::vector<double>> GetFloatSlice(const std::string& key) = 0;
  virtual Typed<double> GetFloatWithDefault(const std::string& key, double def) = 0;
  virtual Typed<int> GetInt(const std::string& key) = 0;
  virtual Typed<std::vector<int>> GetIntSlice(const std::string& key) = 0;
  virtual Typed<int> GetIntWithDefault(const std::string& key, int def) = 0;
  virtual Typed<std::string> GetString(const std::string& key) = 0;
  virtual Typed<StringMap> GetStringMap(const std::string& key) = 0;
  virtual Typed<std::map<std::string, std::string>> GetStringMapString(const std::string& key) = 0;
  virtual Typed<std::vector<std::string>> GetStringSlice(const std::string& key) = 0;
  virtual Typed<std::string> GetStringWithDefault(const std::string& key, const std::string& def) = 0;
  virtual base::json::Value GetWithDefault(const std::string& key, const base::json::Value& def) = 0;
  // Stores `value` (numbers kept as doubles) and saves. A failed save returns "Unable to save
  // plugin config: " (translated) and the reason; the change stays in memory.
  virtual base::Result<> Set(const std::string& key, const base::json::Value& value) = 0;
};

// Conversions of one stored value, as the typed getters apply them; none when it does not convert.
// Text: a text itself, a flag as "true"/"false", a number in shortest plain decimal (no exponent).
std::optional<std::string> ConvertToString(const base::json::Value& v);
// Flag: a flag itself; the texts 1 t T TRUE true True / 0 f F FALSE false False.
std::optional<bool> ConvertToBool(const base::json::Value& v);
// Integer: a number truncated toward zero; a text in decimal, 0x/0X hexadecimal or 0-prefixed
// octal with an optional sign. Either must fit a signed 32-bit integer.
std::optional<int> ConvertToInt(const base::json::Value& v);
// Floating: a number itself; a text as ParseFloatText reads it with DefaultFloatTextReader().
std::optional<double> ConvertToFloat(const base::json::Value& v);

// How a text becomes a floating-point number. FromChars is the C++ library's from_chars; Strtod is
// the C library's strtod held to the same syntax and range, for C++ libraries without a
// floating-point from_chars (libc++ before 17). Both are built everywhere so tests can compare them.
enum class FloatTextReader { FromChars, Strtod };
// FromChars where the C++ library has it, else Strtod.
FloatTextReader DefaultFloatTextReader();
// The whole of `s` as a 64-bit floating-point number, whatever the process's locale: an optional
// sign ('+' only before a digit, point or letter), decimal digits with an optional '.' and
// exponent, or inf, infinity, nan, nan(chars) in any case. None for any other text (hexadecimal,
// a ',' decimal point, leading or trailing space or junk) and for a value that overflows to
// infinity or underflows to zero; subnormal values are kept. FromChars where the library lacks it
// reads as Strtod.
std::optional<double> ParseFloatText(std::string_view s, FloatTextReader reader);

}  // namespace sdk::plugin
