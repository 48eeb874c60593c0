#include "base/json_read.h"

#include <optional>

namespace base::json {
namespace {

// The library's tree builder behind a depth gate: events are forwarded until an array or object
// would open deeper than the limit, which stops the parser there. With an ArrayCap, the elements
// of the capped array past its limit are skipped: their events are not forwarded, so nothing of
// them is built.
class BoundedBuilder {
 public:
  BoundedBuilder(Value& root, size_t maxNesting, const ArrayCap* cap = nullptr)
      : dom_(root, false), maxNesting_(maxNesting), cap_(cap) {}

  bool null() { return Element() ? dom_.null() : true; }
  bool boolean(bool v) { return Element() ? dom_.boolean(v) : true; }
  bool number_integer(Value::number_integer_t v) { return Element() ? dom_.number_integer(v) : true; }
  bool number_unsigned(Value::number_unsigned_t v) { return Element() ? dom_.number_unsigned(v) : true; }
  bool number_float(Value::number_float_t v, const Value::string_t& s) {
    return Element() ? dom_.number_float(v, s) : true;
  }
  bool string(Value::string_t& v) { return Element() ? dom_.string(v) : true; }
  bool binary(Value::binary_t& v) { return Element() ? dom_.binary(v) : true; }
  bool key(Value::string_t& v) {
    if (skipping_) return true;
    if (depth_ == 1) atCappedMember_ = cap_ && rootIsObject_ && v == cap_->member;
    return dom_.key(v);
  }
  bool start_object(size_t n) {
    const bool keep = Element(true);
    if (!open()) return false;
    if (depth_ == 1) rootIsObject_ = true;
    if (!keep) return true;
    return dom_.start_object(n);
  }
  bool end_object() { return close() ? dom_.end_object() : true; }
  bool start_array(size_t n) {
    const bool keep = Element(true);
    if (!open()) return false;
    if (!keep) return true;
    if (depth_ == 2 && atCappedMember_) {
      inCap_ = true;
      kept_ = 0;
    }
    return dom_.start_array(n);
  }
  bool end_array() {
    if (!close()) return true;
    if (inCap_ && depth_ == 1) inCap_ = false;
    return dom_.end_array();
  }
  bool parse_error(size_t byte, const std::string&, const nlohmann::detail::exception& e) {
    failure_ = ParseFailure{e.what(), byte, false};
    return false;
  }

  // Set once the parser stopped: a syntax error or the nesting limit.
  const std::optional<ParseFailure>& failure() const { return failure_; }

 private:
  // Whether the value that starts now is built. Inside a skipped element nothing is; a new element
  // of the capped array is built while fewer than the cap's `most` have been, else it is counted
  // as cut and skipped, and when it is an array or object, so is everything inside it.
  bool Element(bool container = false) {
    if (skipping_) return false;
    if (!inCap_ || depth_ != 2) return true;
    if (kept_ < cap_->most) {
      ++kept_;
      return true;
    }
    if (cap_->cut) ++*cap_->cut;
    if (container) {
      skipFrom_ = depth_;
      skipping_ = true;
    }
    return false;
  }
  bool open() {
    if (++depth_ <= maxNesting_) return true;
    failure_ =
        ParseFailure{"arrays and objects nested deeper than " + std::to_string(maxNesting_) + " levels", 0, true};
    return false;
  }
  // Closes an array or object; false when it was part of a skipped element (not to be forwarded).
  bool close() {
    --depth_;
    if (!skipping_) return true;
    if (depth_ == skipFrom_) skipping_ = false;
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<Value> dom_;
  size_t maxNesting_;
  size_t depth_ = 0;
  std::optional<ParseFailure> failure_;
  const ArrayCap* cap_;
  bool rootIsObject_ = false;
  bool atCappedMember_ = false;  // the last key of the top-level object names the capped member
  bool inCap_ = false;           // inside the capped array, at its own level
  size_t kept_ = 0;
  bool skipping_ = false;  // inside an element that is not kept
  size_t skipFrom_ = 0;    // the depth at which the skipped element started
};

}  // namespace

namespace {

std::expected<Value, ParseFailure> Parse(std::string_view text, const ArrayCap* cap, size_t maxNesting,
                                         bool wholeText) {
  Value root;
  BoundedBuilder builder(root, maxNesting, cap);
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

}  // namespace

std::expected<Value, ParseFailure> ParseBounded(std::string_view text, size_t maxNesting, bool wholeText) {
  return Parse(text, nullptr, maxNesting, wholeText);
}

std::expected<Value, ParseFailure> ParseBounded(std::string_view text, const ArrayCap& cap, size_t maxNesting,
                                                bool wholeText) {
  if (cap.cut) *cap.cut = 0;
  return Parse(text, &cap, maxNesting, wholeText);
}

}  // namespace base::json
