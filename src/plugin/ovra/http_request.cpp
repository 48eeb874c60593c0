#include "plugin/ovra/http_request.h"

#include <utility>
#include <vector>

#include "base/json_read.h"
#include "base/printable.h"
#include "base/strings.h"
#include "base/url.h"
#include "sdk/trace/logger.h"

namespace ovra {
namespace {

// Both the parser and the number conversion get this limit, so they agree on which answers are too
// deep.
constexpr size_t kMaxDepth = 1000;

// How many bytes at the end of `piece` start a UTF-8 character that the next piece completes:
// held back, so that a character split between two reads is judged whole.
size_t OpenTail(std::string_view piece) {
  for (size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
    const unsigned char c = static_cast<unsigned char>(piece[piece.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

void TraceBody(sdk::trace::Printer& trace, const base::http::Body& body) {
  if (!body.Present()) {
    trace.Println(std::vector<base::Arg>{"Body: ", "<nil>"});
    return;
  }
  if (!trace.Enabled()) return;
  // Written in pieces: the same text as Println("Body: ", text) without a second copy of the body.
  // What a body holds came from outside (a result file's bytes): its control characters are
  // escaped as on standard output, so that it cannot forge a trace line or drive a terminal.
  trace.BeginEntry();
  trace.WritePiece("Body:  ");
  std::string open;  // the start of a character the next piece completes
  auto write = [&](std::string_view piece) {
    std::string text = std::move(open) + std::string(piece);
    const size_t tail = OpenTail(text);
    open = text.substr(text.size() - tail);
    text.resize(text.size() - tail);
    trace.WritePiece(base::Printable(text));
  };
  constexpr size_t kPiece = 64 * 1024;
  if (body.Streamed()) {
    std::vector<char> buf(kPiece);
    auto reader = body.Open();
    for (;;) {
      auto n = reader(buf.data(), buf.size());
      if (!n || *n == 0) break;  // a failing producer fails the exchange itself, reported there
      write(std::string_view(buf.data(), *n));
    }
  } else {
    std::string_view bytes = body.Bytes();
    for (size_t at = 0; at < bytes.size(); at += kPiece) write(bytes.substr(at, kPiece));
  }
  trace.WritePiece(base::Printable(open));
  trace.WritePiece("\n");
  trace.EndEntry();
}

void TraceError(sdk::trace::Printer& trace, const base::Error& err) {
  trace.Println("****************** ERROR RESPONSE **********************");
  trace.Println("Error: " + base::Printable(err.text));
  trace.Println("********************************************************");
}

}  // namespace

std::string TraceText(const base::Arg& value) { return base::Printable(base::Sprintf("%v", {value})); }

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
                       sdk::trace::Printer* givenTrace, AnswerDecoder decode, Effect effect,
                       std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::shared_ptr<sdk::trace::Printer> own;
  if (!givenTrace) {
    auto& logger = sdk::trace::Logger();
    logger = sdk::trace::NewLogger(ctx.ContextTrace);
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
  request.deadline = deadline;

  trace->Println("\n****************** REQUEST **********************");
  trace->Println(std::vector<base::Arg>{"Method: ", method});
  trace->Println(std::vector<base::Arg>{"Url: ", base::Printable(url)});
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
  result.Body = decode(response->body);
  for (const auto& field : response->headers) {
    if (base::AsciiEqualFold(field.name, "Retry-After")) {
      result.RetryAfter = field.value;
      break;
    }
  }
  trace->Println("****************** RESPONSE **********************");
  trace->Println(std::vector<base::Arg>{"StatusCode: ", result.StatusCode});
  trace->Println(std::vector<base::Arg>{"Body: ", TraceText(result.Body)});
  trace->Println("*************************************************\n");
  return result;
}

}  // namespace ovra
