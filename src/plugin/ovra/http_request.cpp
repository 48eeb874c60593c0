/*
 * Sends one HTTP request and turns the outcome into an HTTPResult, tracing both directions. The
 * URL is parsed first, the REQUEST block is written, the client runs the exchange, and then either
 * the error or the decoded answer fills the result. A 404 or 500 is an ordinary result here: Err
 * stays empty and the caller judges StatusCode.
 */
#include "plugin/ovra/http_request.h"

#include <utility>
#include <vector>

#include "base/json_read.h"
#include "base/strings.h"
#include "base/url.h"
#include "sdk/trace/logger.h"

namespace ovra {
namespace {

// Both the parser and the number conversion get this limit, so they agree on which answers are too
// deep.
constexpr size_t kMaxDepth = 1000;

void TraceBody(sdk::trace::Printer& trace, const base::http::Body& body) {
  if (!body.Present()) {
    trace.Println(std::vector<base::Arg>{"Body: ", "<nil>"});
    return;
  }
  // Asked before the body is touched: a streamed body would otherwise be opened and read to its
  // end for nothing.
  if (!trace.Enabled()) return;
  // Written in pieces: the same text as Println("Body: ", text) without a second copy of the body.
  trace.BeginEntry();
  // Two blanks: one from the label "Body: " and one that Println puts between values.
  trace.WritePiece("Body:  ");
  if (body.Streamed()) {
    // Bounds what the trace holds of a stream at a time; 150 KiB passes in at least three pieces.
    std::vector<char> buf(64 * 1024);
    auto reader = body.Open();
    for (;;) {
      auto n = reader(buf.data(), buf.size());
      if (!n || *n == 0) break;  // a failing producer fails the exchange itself, reported there
      trace.WritePiece(std::string_view(buf.data(), *n));
    }
  } else {
    trace.WritePiece(body.Bytes());
  }
  trace.WritePiece("\n");
  trace.EndEntry();
}

void TraceError(sdk::trace::Printer& trace, const base::Error& err) {
  trace.Println("****************** ERROR RESPONSE **********************");
  trace.Println("Error: " + err.text);
  trace.Println("********************************************************");
}

}  // namespace

base::json::Value ErrorMemberOnly(const base::json::Value& body) {
  // Starts as an object, so a body without "error" is shown as "map[]" and not as a null.
  base::json::Value shown = base::json::Value::object();
  if (!body.is_object()) return shown;
  if (auto error = body.find("error"); error != body.end()) shown["error"] = *error;
  return shown;
}

base::json::Value DecodeFirstObject(std::string_view text) {
  // Only the first value counts; whatever follows it is ignored. Not JSON, or nested past the
  // limit (refused while reading, so a hostile answer builds nothing): an empty object.
  auto first = base::json::ParseBounded(text, kMaxDepth, false);
  // The conversion changes the parsed value in place before it is moved out; if it fails, the
  // answer counts as an empty object.
  if (first && first->is_object() && base::json::NumbersToDoubles(*first, kMaxDepth)) return std::move(*first);
  return base::json::Value::object();
}

HTTPResult HTTPRequest(const Context& ctx, std::string_view method, std::string_view url,
                       std::string_view authorization, base::http::Body body, base::http::Client& client,
                       sdk::trace::Printer* givenTrace, AnswerDecoder decode, Effect effect) {
  std::shared_ptr<sdk::trace::Printer> own;
  if (!givenTrace) {
    auto& logger = sdk::trace::Logger();
    logger = sdk::trace::NewLogger(ctx.ContextTrace);
    // Keeps a share of the new printer, so it outlives this request even if another call replaces
    // the process-wide one meanwhile.
    own = logger;
  }
  sdk::trace::Printer* trace = givenTrace ? givenTrace : own.get();

  HTTPResult result;
  // A URL that does not parse cannot become a request: reported like a transport failure.
  if (auto parsed = base::url::Parse(url); !parsed) {
    result.Err = parsed.error();
    TraceError(*trace, *result.Err);
    return result;
  }

  base::http::Request request;
  request.method = std::string(method);
  request.url = std::string(url);
  request.headers = {{"Authorization", std::string(authorization)}, {"Content-Type", "application/json"}};
  request.body = std::move(body);
  request.storesRecord = effect == Effect::kRecord;

  trace->Println("\n****************** REQUEST **********************");
  trace->Println(std::vector<base::Arg>{"Method: ", method});
  trace->Println(std::vector<base::Arg>{"Url: ", url});
  TraceBody(*trace, request.body);
  trace->Println("Header.Authorization: *****");
  trace->Println(std::vector<base::Arg>{"Header.Content-Type: ", "application/json"});
  trace->Println("*************************************************\n");

  auto response = client.Do(request);
  if (!response) {
    result.Err = response.error();
    TraceError(*trace, *result.Err);
    return result;
  }

  result.StatusCode = response->status;
  // Decoded before the RESPONSE block is written, so the trace shows what the decoder kept and not
  // the raw bytes.
  result.Body = decode(response->body);
  for (const auto& field : response->headers) {
    // HTTP field names ignore case, so "retry-after" matches too.
    if (base::AsciiEqualFold(field.name, "Retry-After")) {
      result.RetryAfter = field.value;
      break;
    }
  }
  trace->Println("****************** RESPONSE **********************");
  trace->Println(std::vector<base::Arg>{"StatusCode: ", result.StatusCode});
  trace->Println(std::vector<base::Arg>{"Body: ", result.Body});
  trace->Println("*************************************************\n");
  return result;
}

}  // namespace ovra
