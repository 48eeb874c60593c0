// The one request function for every exchange of a command run, with the service and with a
// SonarQube server: JSON content type, a caller-given Authorization value, the trace blocks, and
// the answer decoded as a JSON object whatever its status.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/http/client.h"
#include "base/json.h"
#include "base/result.h"
#include "plugin/ovra/context.h"
#include "sdk/trace/logger.h"

namespace ovra {

// What a request does at the service, which decides when it may be sent again (retry.h) and
// which answer tells whether it was carried out.
enum class Effect {
  kQuery,   // asks and stores nothing that a second copy would double: discovery, the gate's
            // decision, the SonarQube queries
  kRecord,  // stores a record: only the POST's own answer says whether it was stored, so a
            // redirect that would turn it into a GET elsewhere is an error (Request::storesRecord)
};

struct HTTPResult {
  // The response status; 0 when no response arrived.
  int StatusCode = 0;
  // An object when a response arrived: the first JSON value of the answer when that is an object,
  // else an empty object (not JSON, empty, an array...). Null when no response arrived. Numbers
  // are doubles.
  base::json::Value Body;
  // Set only when no response arrived (connection, TLS, time-out, redirects, a URL that does not
  // parse, a body producer that failed).
  std::optional<base::Error> Err;
  // The answer's Retry-After field as sent (its first occurrence); empty when it has none.
  std::string RetryAfter;
};

// The decoding rule of the answer, on its own: the first JSON value of `text` when it is an
// object (trailing data ignored), else an empty object. Numbers become doubles; a value nested
// deeper than 1000 levels counts as not JSON.
base::json::Value DecodeFirstObject(std::string_view text);

// How an answer's body becomes HTTPResult::Body: DecodeFirstObject, or a stricter form of it for a
// caller that bounds what it keeps of an answer.
using AnswerDecoder = base::json::Value (*)(std::string_view text);

// A value as a trace line shows it: its default form (base::Sprintf "%v") with every control
// character escaped (base::Printable), since what the trace shows came from outside (an answer,
// a setting) and may not forge a trace line or drive a terminal.
std::string TraceText(const base::Arg& value);

// Sends one request and never throws or ends the process.
//  - Replaces the process-wide trace printer with NewLogger(ctx.ContextTrace) and writes the
//    REQUEST block before sending, then the RESPONSE or ERROR RESPONSE block. Given `trace`, writes
//    the blocks there instead and leaves the process-wide printer alone (requests made on other
//    threads, whose trace is printed later). The URL, the bodies and the error text are written
//    with their control characters escaped (TraceText). The Authorization
//    value is never written to the trace; a streamed body is copied to the trace piece by piece
//    (it is opened once for the trace and again for sending).
//  - Headers: "Authorization" set to `authorization` unchanged (also when empty) and
//    "Content-Type: application/json", on every request, GET included.
//  - `body`: base::http::Body{} for none (traced as "<nil>"), a std::string, or a
//    base::http::BodyStream.
//  - `decode` makes the answer's body into HTTPResult::Body (and what the trace shows of it).
//  - `deadline` (steady clock): the latest end of the exchange (base::http::Request::deadline).
// Usage: `HTTPResult r = HTTPRequest(ctx, "POST", url, ctx.IamToken, json);`
HTTPResult HTTPRequest(const Context& ctx, std::string_view method, std::string_view url,
                       std::string_view authorization, base::http::Body body = {},
                       base::http::Client& client = base::http::ProcessClient(), sdk::trace::Printer* trace = nullptr,
                       AnswerDecoder decode = DecodeFirstObject, Effect effect = Effect::kQuery,
                       std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// A decoded answer `body` reduced to its `error` member: an object holding that member alone, or
// an empty object when it has none. The gate's failure texts show no more of its answers than
// the `error` member; the records and discovery show the whole answer.
base::json::Value ErrorMemberOnly(const base::json::Value& body);

}  // namespace ovra
