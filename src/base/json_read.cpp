#include "base/json_read.h"

#include <optional>

namespace base::json {
namespace {

// The library's tree builder behind a depth gate: events are forwarded until an array or object
// would open deeper than the limit, which stops the parser there.
class BoundedBuilder {
 public:
  BoundedBuilder(Value& root, size_t maxNesting) : dom_(root, false), maxNesting_(maxNesting) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Value::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Value::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Value::number_float_t v, const Value::string_t& s) { return dom_.number_float(v, s); }
  bool string(Value::string_t& v) { return dom_.string(v); }
  bool binary(Value::binary_t& v) { return dom_.binary(v); }
  bool key(Value::string_t& v) { return dom_.key(v); }
  bool start_object(size_t n) { return open() && dom_.start_object(n); }
  bool end_object() { return close() && dom_.end_object(); }
  bool start_array(size_t n) { return open() && dom_.start_array(n); }
  bool end_array() { return close() && dom_.end_array(); }
  bool parse_error(size_t byte, const std::string&, const nlohmann::detail::exception& e) {
    failure_ = ParseFailure{e.what(), byte, false};
    return false;
  }

  // Set once the parser stopped: a syntax error or the nesting limit.
  const std::optional<ParseFailure>& failure() const { return failure_; }

 private:
  bool open() {
    if (++depth_ <= maxNesting_) return true;
    failure_ =
        ParseFailure{"arrays and objects nested deeper than " + std::to_string(maxNesting_) + " levels", 0, true};
    return false;
  }
  bool close() {
    --depth_;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Value> dom_;
  size_t maxNesting_;
  size_t depth_ = 0;
  std::optional<ParseFailure> failure_;
};

}  // namespace

std::expected<Value, ParseFailure> ParseBounded(std::string_view text, size_t maxNesting, bool wholeText) {
  Value root;
  BoundedBuilder builder(root, maxNesting);
  bool ok = false;
  try {
    ok = Value::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, wholeText);
  } catch (const std::exception& e) {
    // The tree builder may still throw for values it cannot hold (allocation failure).
    return std::unexpected(ParseFailure{e.what(), 0, false});
  }
  if (!ok || builder.failure()) {
    if (builder.failure()) return std::unexpected(*builder.failure());
    return std::unexpected(ParseFailure{"syntax error", 0, false});
  }
  return root;
}

}  // namespace base::json
