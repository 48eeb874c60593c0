/*
 * Parses JSON under a nesting limit and copies members into fields owned by the caller. Text goes
 * through ParseJSON first; an ObjectDecoder is then built by chained registrations, each storing a
 * lambda that refers to its target field, and Decode runs the lambda matching each member. The
 * fields must therefore outlive the decoder. RawDocument separately makes the copy that is kept
 * for saving.
 */
#include "sdk/configuration/core_config/json_fields.h"

#include <limits>

#include "base/format.h"
#include "base/strings.h"

namespace sdk::configuration::core_config {
namespace {

// The three number kinds share one word, so an out-of-range integer is also reported as "number".
std::string KindOf(const Value& v) {
  switch (v.type()) {
    case Value::value_t::string: return "string";
    case Value::value_t::boolean: return "bool";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float: return "number";
    case Value::value_t::array: return "array";
    case Value::value_t::object: return "object";
    default: return "null";
  }
}

// An integral JSON number within [lo, hi]; fractions and exponent forms do not fit an integer.
template <class I>
base::Result<> DecodeInteger(const Value& v, const std::string& where, const char* type, I& field) {
  if (v.is_null()) return {};
  // is_number_integer() is also true for unsigned values, so those are excluded here and handled
  // below; reading one above the int64_t maximum as signed would change its value.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    int64_t x = v.get<int64_t>();
    // A negative x must skip the upper test, since casting it to uint64_t gives a huge number. For
    // int32_t, -5 passes the lower bound and stops at x < 0; for uint32_t, -1 already fails the
    // lower bound of 0.
    if (x >= static_cast<int64_t>(std::numeric_limits<I>::min()) &&
        (x < 0 || static_cast<uint64_t>(x) <= static_cast<uint64_t>(std::numeric_limits<I>::max()))) {
      field = static_cast<I>(x);
      return {};
    }
  } else if (v.is_number_unsigned()) {
    uint64_t x = v.get<uint64_t>();
    // For int32_t, 2147483647 is stored, while 2147483648 falls through to the error and leaves
    // the field unchanged.
    if (x <= static_cast<uint64_t>(std::numeric_limits<I>::max())) {
      field = static_cast<I>(x);
      return {};
    }
  }
  return std::unexpected(TypeError(v, where, type));
}

}  // namespace

base::Error TypeError(const Value& v, const std::string& where, const std::string& type) {
  return base::Error("json: cannot unmarshal " + KindOf(v) + " into field " + where + " of type " + type);
}

base::Result<Value> ParseJSON(std::string_view bytes) {
  auto parsed = base::json::ParseBounded(bytes, kMaxNesting);
  if (parsed) return std::move(*parsed);
  std::string what = parsed.error().message;
  if (what.starts_with("[json.exception.")) {
    // Drops the library's tag: "[json.exception.parse_error.101] parse error at ..." becomes
    // "parse error at ...", the 2 skipping the bracket and the space.
    size_t close = what.find("] ");
    if (close != std::string::npos) what = what.substr(close + 2);
  }
  // The parser quotes the bytes it read last; in a configuration file those can be part of a
  // stored token, or raw binary, so the position and the reason are all that is shown.
  if (size_t quoted = what.find("; last read: "); quoted != std::string::npos) what.resize(quoted);
  return base::Fail("invalid JSON: " + what);
}

base::Result<Value> RawDocument(const Value& v) {
  if (v.is_null()) return Value::object();
  if (!v.is_object()) return std::unexpected(TypeError(v, "the document", "map[string]interface {}"));
  // Copied because the conversion works in place and v is const. Doubles are exact for integers
  // only up to 2^53, so 9007199254740993 becomes 9007199254740992.
  Value doc = v;
  base::json::NumbersToDoubles(doc);
  return doc;
}

ObjectDecoder& ObjectDecoder::Text(std::string name, std::string& field) {
  return Custom(std::move(name), [&field](const Value& v, const std::string& where) -> base::Result<> {
    if (v.is_null()) return {};
    if (!v.is_string()) return std::unexpected(TypeError(v, where, "string"));
    field = v.get<std::string>();
    return {};
  });
}

ObjectDecoder& ObjectDecoder::Flag(std::string name, bool& field) {
  return Custom(std::move(name), [&field](const Value& v, const std::string& where) -> base::Result<> {
    if (v.is_null()) return {};
    if (!v.is_boolean()) return std::unexpected(TypeError(v, where, "bool"));
    field = v.get<bool>();
    return {};
  });
}

ObjectDecoder& ObjectDecoder::Int32(std::string name, int32_t& field) {
  return Custom(std::move(name),
                [&field](const Value& v, const std::string& where) { return DecodeInteger(v, where, "int32", field); });
}

ObjectDecoder& ObjectDecoder::Int64(std::string name, int64_t& field) {
  return Custom(std::move(name),
                [&field](const Value& v, const std::string& where) { return DecodeInteger(v, where, "int64", field); });
}

ObjectDecoder& ObjectDecoder::Uint32(std::string name, uint32_t& field) {
  return Custom(std::move(name), [&field](const Value& v, const std::string& where) {
    return DecodeInteger(v, where, "uint32", field);
  });
}

ObjectDecoder& ObjectDecoder::Custom(std::string name,
                                     std::function<base::Result<>(const Value&, const std::string&)> decode) {
  // Duplicate names are not rejected; Decode uses the first one registered.
  fields_.push_back(Field{std::move(name), std::move(decode)});
  return *this;
}

// Walks the document rather than the fields, so absent members change nothing. It stops at the
// first error, and fields decoded before it keep their new values.
base::Result<> ObjectDecoder::Decode(const Value& v) const {
  if (v.is_null()) return {};
  if (!v.is_object()) return std::unexpected(TypeError(v, typeName_, typeName_));
  for (auto it = v.begin(); it != v.end(); ++it) {
    const Field* match = nullptr;
    // The exact pass covers all fields before case is ignored, so a field spelled exactly like the
    // key wins even if a case variant was registered earlier.
    for (const auto& f : fields_) {
      if (f.name == it.key()) {
        match = &f;
        break;
      }
    }
    if (!match) {
      for (const auto& f : fields_) {
        if (base::AsciiEqualFold(f.name, it.key())) {
          match = &f;
          break;
        }
      }
    }
    if (!match) continue;
    // Errors use the registered spelling, so "target" in the file is reported as
    // CFConfigData.Target. A nested decoder starts from its own type name: a bad limit reads
    // QuotaFields.memory_limit, without the outer path.
    if (auto r = match->decode(it.value(), typeName_ + "." + match->name); !r) return r;
  }
  return {};
}

}  // namespace sdk::configuration::core_config
