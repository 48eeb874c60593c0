// Validity test for JSON documents that are only checked, never read into values (uploaded
// result files can be large): one pass, no tree, no recursion, so any nesting depth is safe.
#pragma once

#include <memory>
#include <string_view>

#include "base/result.h"

namespace base {

// Succeeds when `text` is exactly one JSON text (RFC 8259): an object, array, string, number,
// true, false or null, optionally surrounded by JSON white space, with nothing after it. Strings
// must be valid UTF-8 with valid escapes; control characters must be escaped. Otherwise returns an
// error naming the first fault and its byte offset.
Result<void> CheckJson(std::string_view text);

// Shorthand for CheckJson(text).has_value().
bool IsValidJson(std::string_view text);

// The same check over a text that arrives in pieces, cut anywhere (inside a string, an escape, a
// UTF-8 character, a number or a word), holding only the nesting and what a piece leaves
// unfinished. Its verdict and error text are exactly CheckJson's on the whole text.
class JsonStreamCheck {
 public:
  JsonStreamCheck();
  ~JsonStreamCheck();
  JsonStreamCheck(const JsonStreamCheck&) = delete;
  JsonStreamCheck& operator=(const JsonStreamCheck&) = delete;

  // Takes the next bytes. An error is returned as soon as it is certain (it is then the whole
  // text's error); after one, every later call returns it again.
  Result<void> Feed(std::string_view bytes);
  // Ends the text: the verdict on everything fed.
  Result<void> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace base
