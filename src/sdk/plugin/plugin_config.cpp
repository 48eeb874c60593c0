#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/format.h"
#include "base/platform/c_number.h"
#include "sdk/configuration/core_config/json_fields.h"
#include "sdk/i18n/t.h"
#include "sdk/plugin/plugin_config_store.h"

namespace sdk::plugin {
namespace {

using base::json::Value;

// Names the JSON type for the error text. The three number forms share one name because stored
// numbers are doubles; null ends up in the default case.
std::string TypeName(const Value& v) {
  switch (v.type()) {
    case Value::value_t::boolean: return "bool";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float: return "float64";
    case Value::value_t::string: return "string";
    case Value::value_t::array: return "[]interface {}";
    case Value::value_t::object: return "map[string]interface {}";
    default: return "<nil>";
  }
}

// Numbers are held as doubles, whatever their form in the file or in Set.
Value Normalise(Value v) {
  // Takes its argument by value, so the caller's JSON stays as it was. A whole number beyond 2^53
  // can lose its last digits here: 9007199254740993 becomes 9007199254740992.
  base::json::NumbersToDoubles(v);
  return v;
}

std::optional<int> FitInt(long double x) {
  // The range is tested before the cast because converting an out-of-range floating value to int
  // is undefined. NaN passes both comparisons, so callers must keep it out.
  if (x < static_cast<long double>(std::numeric_limits<int>::min()) ||
      x > static_cast<long double>(std::numeric_limits<int>::max())) {
    return std::nullopt;
  }
  return static_cast<int>(x);
}

// Strips one sign, picks the base from the prefix and reads the rest as an unsigned magnitude.
// "-0X2a" becomes "2a" in base 16, 42, and then -42. "08" is read as "8" in base 8 and refused.
std::optional<int> ParseIntText(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // The size test keeps a lone "0" out of both prefix branches, so it is read as decimal zero.
  if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
  }
  // Nothing is left of "", a bare sign or a bare "0x".
  if (s.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  // Reading must reach the end of the text, so "42x" is refused. A second sign, as in "+-5", fails
  // too, since from_chars takes no sign for an unsigned type.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  long double x = static_cast<long double>(magnitude);
  // The sign is applied before the range check, so "-2147483648" fits although its magnitude alone
  // would not.
  return FitInt(negative ? -x : x);
}

template <class T>
Typed<T> Invalid(const std::string& key, const char* expected, const Value& v, T def) {
  // The error holds its own copy of the offending value, so it stays valid after the store
  // changes.
  return Typed<T>{std::move(def), PluginConfigInvalidTypeError{key, expected, v}};
}

}  // namespace

std::string PluginConfigInvalidTypeError::Error() const {
  return base::Format("plugin config: invalid type of value for key '%s', expected type %s, but got %s", Key,
                      ExpectedType, TypeName(Value));
}

std::optional<std::string> ConvertToString(const Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return std::string(v.get<bool>() ? "true" : "false");
  if (v.is_number()) {
    double d = v.get<double>();
    // Fixed notation can be long: the largest doubles have 309 digits before the point, and the
    // smallest need over 320 after it. 400 characters hold either with a sign.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    if (res.ec != std::errc()) return std::nullopt;
    return std::string(buf, res.ptr);
  }
  return std::nullopt;
}

// Texts must match exactly, so "yes" and "tRUE" do not convert. Numbers do not either: a stored 1
// is refused while the text "1" is true.
std::optional<bool> ConvertToBool(const Value& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (!v.is_string()) return std::nullopt;
  const std::string& s = v.get_ref<const std::string&>();
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return true;
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return false;
  }
  return std::nullopt;
}

std::optional<int> ConvertToInt(const Value& v) {
  if (v.is_number()) {
    double d = v.get<double>();
    // Rejects NaN, which the comparisons in FitInt would let through to the cast.
    if (!std::isfinite(d)) return std::nullopt;
    // Truncation comes before the range check, so 2147483647.9 still gives 2147483647.
    return FitInt(std::trunc(static_cast<long double>(d)));
  }
  if (v.is_string()) return ParseIntText(v.get_ref<const std::string&>());
  return std::nullopt;
}

namespace {

// libc++ before 17 (the fuzzing build) has no floating-point from_chars.
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 170000
#define OVRA_FLOAT_FROM_CHARS 0
#else
// Defined as 0 or 1, not left undefined, because DefaultFloatTextReader uses it in an ordinary
// expression as well as in #if.
#define OVRA_FLOAT_FROM_CHARS 1

// Needs the text without a leading '+'.
std::optional<double> FloatByFromChars(std::string_view s) {
  double d = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
  // from_chars stops at the first character it cannot use, so "0x10" would read as 0 and "1,5" as
  // 1 without the end check.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return d;
}
#endif

// Needs a non-empty text without a leading '+'. strtod in the "C" locale, held to what from_chars
// takes: no leading space, no hexadecimal, and out of range only for a value that overflows to
// infinity or underflows to zero (strtod also reports subnormal results; from_chars keeps them).
std::optional<double> FloatByStrtod(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
  if (std::string_view(" \t\n\v\f\r").find(s[0]) != std::string_view::npos ||
      (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))) {
    return std::nullopt;
  }
  const std::string copy(s);
  char* end = nullptr;
  errno = 0;
  const double d = base::platform::StrtodInCLocale(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  if (errno == ERANGE && (std::isinf(d) || d == 0)) return std::nullopt;
  return d;
}

}  // namespace

FloatTextReader DefaultFloatTextReader() {
  return OVRA_FLOAT_FROM_CHARS ? FloatTextReader::FromChars : FloatTextReader::Strtod;
}

std::optional<double> ParseFloatText(std::string_view s, [[maybe_unused]] FloatTextReader reader) {
  // from_chars does not accept '+', so it is removed here for both readers. It stays when another
  // sign follows; otherwise "+-1" would turn into a valid "-1".
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
#if OVRA_FLOAT_FROM_CHARS
  if (reader == FloatTextReader::FromChars) return FloatByFromChars(s);
#endif
  return FloatByStrtod(s);
}

std::optional<double> ConvertToFloat(const Value& v) {
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) return std::nullopt;
  return ParseFloatText(v.get_ref<const std::string&>(), DefaultFloatTextReader());
}

base::Result<std::string> pluginConfig::Settings::Marshal() {
  // Starts as an explicit object so that an empty map is written as {} and not as null.
  Value o = Value::object();
  for (const auto& [k, v] : pd) o[k] = v;
  return base::json::Write(o, base::json::Style::Indented);
}

base::Result<> pluginConfig::Settings::Unmarshal(std::string_view bytes) {
  auto json = configuration::core_config::ParseJSON(bytes);
  if (!json) return std::unexpected(json.error());
  // null is no object either: a file holding it is refused like one holding [] or "s".
  if (!json->is_object()) {
    return std::unexpected(configuration::core_config::TypeError(*json, "the settings", "map[string]interface {}"));
  }
  // Runs only after the text has parsed as an object, so refused content leaves the map untouched.
  // Keys are merged in: one from the file replaces the same key in memory, and others already
  // there stay.
  for (auto it = json->begin(); it != json->end(); ++it) pd[it.key()] = Normalise(it.value());
  return {};
}

// Both arguments must be set: the persistor is used without a null check, and calling an empty
// handler throws.
pluginConfig::pluginConfig(std::unique_ptr<configuration::Persistor> persistor, LoadErrorHandler onLoadError)
    : persistor(std::move(persistor)), onLoadError(std::move(onLoadError)) {}

// Call with the lock held, shared or exclusive. Several readers may arrive together under the
// shared lock; call_once lets one of them fill the map while the others wait. A handler that
// returns normally ends the matter, and the load is not tried again. The handler must not call
// back into the store, which is still locked and inside call_once.
void pluginConfig::ensureLoaded() {
  std::call_once(initOnce, [this] {
    if (auto r = persistor->Load(data); !r) onLoadError(r.error());
  });
}

// Call with the exclusive lock held. A failure does not undo the change in the map, so a later
// successful save writes it too.
base::Result<> pluginConfig::save() {
  if (auto r = persistor->Save(data); !r) {
    return base::Fail(i18n::T("Unable to save plugin config: ") + r.error().text);
  }
  return {};
}

// Returns a copy because the lock is released on return, and another thread may then change the
// entry.
std::optional<Value> pluginConfig::Get(const std::string& key) {
  std::shared_lock l(lock);
  ensureLoaded();
  auto it = data.pd.find(key);
  if (it == data.pd.end() || it->second.is_null()) return std::nullopt;
  return it->second;
}

Value pluginConfig::GetWithDefault(const std::string& key, const Value& def) {
  auto v = Get(key);
  return v ? *v : def;
}

bool pluginConfig::Exists(const std::string& key) { return Get(key).has_value(); }

base::Result<> pluginConfig::Set(const std::string& key, const Value& value) {
  std::unique_lock l(lock);
  // Loading has to come before the change. Otherwise a later load would overwrite the new value
  // with the one in the file, and this save would drop the file's other keys.
  ensureLoaded();
  data.pd[key] = Normalise(value);
  return save();
}

base::Result<> pluginConfig::Erase(const std::string& key) {
  std::unique_lock l(lock);
  ensureLoaded();
  data.pd.erase(key);
  // Still under the exclusive lock, so files are written in the same order as the changes were
  // made.
  return save();
}

namespace {

// A list whose every element converts (a null element giving `nullAs`), or none as a whole.
template <class T, class Convert>
std::optional<std::vector<T>> ConvertList(const Value& v, Convert convert, T nullAs) {
  if (!v.is_array()) return std::nullopt;
  std::vector<T> out;
  for (const auto& e : v) {
    if (e.is_null()) {
      // Null is handled before the converter, which gives nothing for null and would make the
      // whole list fail.
      out.push_back(nullAs);
      continue;
    }
    auto c = convert(e);
    if (!c) return std::nullopt;
    out.push_back(*c);
  }
  return out;
}

std::optional<StringMap> ConvertToStringMap(const Value& v) {
  if (!v.is_object()) return std::nullopt;
  // Members are taken as stored, nulls and nested values included, so being an object is the only
  // condition.
  return v.get<StringMap>();
}

// An object whose every member converts to a text (a null member giving ""), or none as a whole.
std::optional<std::map<std::string, std::string>> ConvertToStringMapString(const Value& v) {
  if (!v.is_object()) return std::nullopt;
  std::map<std::string, std::string> out;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.value().is_null()) {
      out[it.key()] = "";
    } else if (auto s = ConvertToString(it.value())) {
      out[it.key()] = *s;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// What every typed getter does with the stored value `v` of `key`: `def` when there is none, the
// value through `convert`, or `def` with the error that names `typeName` when it does not convert.
template <class T, class Convert>
Typed<T> TypedValue(const std::optional<Value>& v, const std::string& key, const char* typeName, T def,
                    Convert convert) {
  // Get reports a missing key and a null alike, so both give the default without an error.
  if (!v) return {std::move(def), std::nullopt};
  if (auto c = convert(*v)) return {std::move(*c), std::nullopt};
  return Invalid(key, typeName, *v, std::move(def));
}

template <class T>
auto ListOf(std::optional<T> (*convert)(const Value&), T nullAs) {
  return [convert, nullAs](const Value& v) { return ConvertList<T>(v, convert, nullAs); };
}

}  // namespace

Typed<std::string> pluginConfig::GetString(const std::string& key) { return GetStringWithDefault(key, ""); }

Typed<std::string> pluginConfig::GetStringWithDefault(const std::string& key, const std::string& def) {
  return TypedValue(Get(key), key, "string", def, ConvertToString);
}

Typed<bool> pluginConfig::GetBool(const std::string& key) { return GetBoolWithDefault(key, false); }

Typed<bool> pluginConfig::GetBoolWithDefault(const std::string& key, bool def) {
  return TypedValue(Get(key), key, "bool", def, ConvertToBool);
}

Typed<int> pluginConfig::GetInt(const std::string& key) { return GetIntWithDefault(key, 0); }

Typed<int> pluginConfig::GetIntWithDefault(const std::string& key, int def) {
  return TypedValue(Get(key), key, "int", def, ConvertToInt);
}

Typed<double> pluginConfig::GetFloat(const std::string& key) { return GetFloatWithDefault(key, 0); }

Typed<double> pluginConfig::GetFloatWithDefault(const std::string& key, double def) {
  return TypedValue(Get(key), key, "float", def, ConvertToFloat);
}

Typed<std::vector<std::string>> pluginConfig::GetStringSlice(const std::string& key) {
  return TypedValue(Get(key), key, "[]string", std::vector<std::string>{}, ListOf<std::string>(ConvertToString, ""));
}

// One bad element loses the list: [1, "2", true] gives an empty list and an error, since a flag is
// no integer.
Typed<std::vector<int>> pluginConfig::GetIntSlice(const std::string& key) {
  return TypedValue(Get(key), key, "[]int", std::vector<int>{}, ListOf<int>(ConvertToInt, 0));
}

Typed<std::vector<double>> pluginConfig::GetFloatSlice(const std::string& key) {
  return TypedValue(Get(key), key, "[]float64", std::vector<double>{}, ListOf<double>(ConvertToFloat, 0.0));
}

// The expected name has no space before the braces, while TypeName writes one; the tests compare
// the exact message.
Typed<StringMap> pluginConfig::GetStringMap(const std::string& key) {
  return TypedValue(Get(key), key, "map[string]interface{}", StringMap{}, ConvertToStringMap);
}

Typed<std::map<std::string, std::string>> pluginConfig::GetStringMapString(const std::string& key) {
  return TypedValue(Get(key), key, "map[string]string", std::map<std::string, std::string>{}, ConvertToStringMapString);
}

}  // namespace sdk::plugin
