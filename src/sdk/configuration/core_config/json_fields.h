// Decoding of the host's JSON files into records the way the host reads them: members match
// fields by exact name or else ignoring letter case, unknown members are skipped, null leaves a
// field as it was, and a value of the wrong JSON type is an error naming the field.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_read.h"
#include "base/result.h"

namespace sdk::configuration::core_config {

using base::json::Value;

// Deepest nesting of arrays and objects a host file may have; no real file comes near it.
inline constexpr size_t kMaxNesting = base::json::kMaxNesting;

// Parses `bytes` as JSON; the parser's complaint becomes the error text, without the bytes it
// quotes. Nesting deeper than kMaxNesting is refused as the parser reaches it, before it is built.
base::Result<Value> ParseJSON(std::string_view bytes);

// The raw document of a host file: `v` (an object, or null for an empty map) with every number
// turned into a double-precision value, as the host keeps it.
base::Result<Value> RawDocument(const Value& v);

class ObjectDecoder {
 public:
  // `typeName` names the record in error texts ("ZPConfigData.HTTPTimeout").
  explicit ObjectDecoder(std::string typeName) : typeName_(std::move(typeName)) {}

  ObjectDecoder& Text(std::string name, std::string& field);
  ObjectDecoder& Flag(std::string name, bool& field);
  ObjectDecoder& Int32(std::string name, int32_t& field);
  ObjectDecoder& Int64(std::string name, int64_t& field);
  ObjectDecoder& Uint32(std::string name, uint32_t& field);
  // Any other field: `decode` gets the value (null included) and the field's name for error texts.
  ObjectDecoder& Custom(std::string name, std::function<base::Result<>(const Value&, const std::string&)> decode);

  // Decodes `v` (an object; null changes nothing) into the registered fields.
  base::Result<> Decode(const Value& v) const;

 private:
  struct Field {
    std::string name;
    std::function<base::Result<>(const Value&, const std::string&)> decode;
  };
  std::string typeName_;
  std::vector<Field> fields_;
};

// "json: cannot unmarshal <kind of v> into field <where> of type <type>".
base::Error TypeError(const Value& v, const std::string& where, const std::string& type);

}  // namespace sdk::configuration::core_config
