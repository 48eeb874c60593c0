#include "plugin/commands/concurrent_uploads.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <sstream>
#include <streambuf>
#include <system_error>
#include <thread>
#include <utility>

#include "base/format.h"
#include "base/strings.h"

namespace ovra::commands {
namespace {

// One call a file's work made on its UI, its output stream or its trace printer.
struct Event {
  enum class Kind {
    FailedText,
    FailedFormat,
    Ok,
    SayText,
    SayFormat,
    Warn,  // the UI
    Out,   // the plain output stream
    TraceOpen,
    TracePrint,
    TracePrintf,
    TracePrintln,
    TraceBegin,
    TracePiece,
    TraceEnd,
  };
  Kind kind;
  std::string text;
  std::vector<base::Arg> args;
};

using Events = std::vector<Event>;

// Text written to the output stream, kept as Out events between the UI's events.
class EventBuf final : public std::streambuf {
 public:
  explicit EventBuf(Events& events) : events_(events) {}

 protected:
  int_type overflow(int_type ch) override {
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      char c = traits_type::to_char_type(ch);
      Append(std::string_view(&c, 1));
    }
    return traits_type::not_eof(ch);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    Append(std::string_view(s, static_cast<size_t>(n)));
    return n;
  }

 private:
  void Append(std::string_view s) {
    if (events_.empty() || events_.back().kind != Event::Kind::Out) events_.push_back({Event::Kind::Out, {}, {}});
    events_.back().text.append(s);
  }
  Events& events_;
};

// Keeps the reports; prompts and tables are served by a plain UI over the recorded stream and an
// empty input (no file's work asks anything).
class RecordingUI final : public sdk::terminal::UI {
 public:
  RecordingUI(Events& events, std::ostream& stream)
      : events_(events), stream_(stream), plain_(sdk::terminal::NewUI(noInput_, stream)) {}

  base::Result<std::string> Ask(std::string_view f, const sdk::terminal::FormatArgs& a) override {
    return plain_->Ask(f, a);
  }
  base::Result<std::string> AskForPassword(std::string_view f, const sdk::terminal::FormatArgs& a) override {
    return plain_->AskForPassword(f, a);
  }
  sdk::terminal::Prompt ChoicesPrompt(std::string m, std::vector<std::string> c,
                                      const sdk::terminal::PromptOptions& o) override {
    return plain_->ChoicesPrompt(std::move(m), std::move(c), o);
  }
  base::Result<bool> Confirm(std::string_view f, const sdk::terminal::FormatArgs& a) override {
    return plain_->Confirm(f, a);
  }
  base::Result<bool> ConfirmWithDefault(bool d, std::string_view f, const sdk::terminal::FormatArgs& a) override {
    return plain_->ConfirmWithDefault(d, f, a);
  }
  sdk::terminal::Prompt Prompt(std::string m, const sdk::terminal::PromptOptions& o) override {
    return plain_->Prompt(std::move(m), o);
  }
  base::Result<int> SelectOne(const std::vector<std::string>& c, std::string_view f,
                              const sdk::terminal::FormatArgs& a) override {
    return plain_->SelectOne(c, f, a);
  }
  std::unique_ptr<sdk::terminal::Table> Table(const std::vector<std::string>& headers) override {
    return plain_->Table(headers);
  }

  void Failed(std::string_view message) override { Add(Event::Kind::FailedText, message, {}); }
  void Failed(std::string_view format, const sdk::terminal::FormatArgs& args) override {
    Add(Event::Kind::FailedFormat, format, args);
  }
  void Ok() override { Add(Event::Kind::Ok, {}, {}); }
  void Say(std::string_view message) override { Add(Event::Kind::SayText, message, {}); }
  void Say(std::string_view format, const sdk::terminal::FormatArgs& args) override {
    Add(Event::Kind::SayFormat, format, args);
  }
  void Warn(std::string_view format, const sdk::terminal::FormatArgs& args) override {
    Add(Event::Kind::Warn, format, args);
  }
  std::ostream& Writer() override { return stream_; }

 private:
  void Add(Event::Kind kind, std::string_view text, const sdk::terminal::FormatArgs& args) {
    stream_.flush();
    events_.push_back({kind, std::string(text), args});
  }
  Events& events_;
  std::ostream& stream_;
  std::istringstream noInput_;
  std::unique_ptr<sdk::terminal::UI> plain_;
};

// Keeps the trace entries of one file. The first entry stands for the moment a sequential run
// makes its trace printer, which the replay repeats (a trace file is opened then, or its
// creation error written).
class RecordingPrinter final : public sdk::trace::Printer {
 public:
  RecordingPrinter(Events& events, bool enabled) : events_(events), enabled_(enabled) {}

  void Print(const std::vector<base::Arg>& values) override { Add(Event::Kind::TracePrint, {}, values); }
  void Printf(std::string_view format, const std::vector<base::Arg>& values) override {
    Add(Event::Kind::TracePrintf, format, values);
  }
  void Println(const std::vector<base::Arg>& values) override { Add(Event::Kind::TracePrintln, {}, values); }
  bool Enabled() const override { return enabled_; }
  void BeginEntry() override { Add(Event::Kind::TraceBegin, {}, {}); }
  void WritePiece(std::string_view piece) override {
    if (!enabled_ || piece.empty()) return;
    // Consecutive pieces of one entry are joined: a streamed body arrives in many.
    if (!events_.empty() && events_.back().kind == Event::Kind::TracePiece) {
      events_.back().text.append(piece);
      return;
    }
    Add(Event::Kind::TracePiece, piece, {});
  }
  void EndEntry() override { Add(Event::Kind::TraceEnd, {}, {}); }

 private:
  void Add(Event::Kind kind, std::string_view text, const std::vector<base::Arg>& args) {
    if (!enabled_) return;
    if (!opened_) {
      events_.push_back({Event::Kind::TraceOpen, {}, {}});
      opened_ = true;
    }
    events_.push_back({kind, std::string(text), args});
  }
  Events& events_;
  bool enabled_;
  bool opened_ = false;
};

// Everything one file's work printed, or the exception it ended with.
struct Recorded {
  Events events;
  std::exception_ptr error;
};

std::unique_ptr<Recorded> Record(const UploadOne& work, const std::string& path, base::http::Client& client,
                                 bool traceOn) {
  auto recorded = std::make_unique<Recorded>();
  try {
    EventBuf buf(recorded->events);
    std::ostream stream(&buf);
    RecordingUI ui(recorded->events, stream);
    RecordingPrinter trace(recorded->events, traceOn);
    work(path, ui, stream, client, &trace);
    stream.flush();
  } catch (...) {
    recorded->error = std::current_exception();
  }
  return recorded;
}

void Replay(const Events& events, sdk::terminal::UI& ui, std::ostream& out, const std::string& traceSetting) {
  using K = Event::Kind;
  std::shared_ptr<sdk::trace::Printer> trace;
  for (const Event& e : events) {
    switch (e.kind) {
      case K::FailedText: ui.Failed(e.text); break;
      case K::FailedFormat: ui.Failed(e.text, e.args); break;
      case K::Ok: ui.Ok(); break;
      case K::SayText: ui.Say(e.text); break;
      case K::SayFormat: ui.Say(e.text, e.args); break;
      case K::Warn: ui.Warn(e.text, e.args); break;
      case K::Out:
        out << e.text;
        out.flush();
        break;
      case K::TraceOpen: {
        auto& logger = sdk::trace::Logger();
        logger = sdk::trace::NewLogger(traceSetting);
        trace = logger;
        break;
      }
      case K::TracePrint: trace->Print(e.args); break;
      case K::TracePrintf: trace->Printf(e.text, e.args); break;
      case K::TracePrintln: trace->Println(e.args); break;
      case K::TraceBegin: trace->BeginEntry(); break;
      case K::TracePiece: trace->WritePiece(e.text); break;
      case K::TraceEnd: trace->EndEntry(); break;
    }
  }
}

bool TraceOn(std::string_view setting) {
  const std::string lower = base::AsciiLower(setting);
  return !lower.empty() && lower != "false";
}

}  // namespace

base::Result<int> UploadConcurrency(const EnvReader& env) {
  std::optional<std::string> value = env(kUploadConcurrencyVariable);
  if (!value || value->empty()) return 1;
  int n = 0;
  bool digits = value->size() <= 3;
  for (char c : *value) {
    if (c < '0' || c > '9') digits = false;
    if (digits) n = n * 10 + (c - '0');
  }
  if (!digits || n < 1 || n > kMaxUploadConcurrency) {
    return base::Fail(base::Format("%s must be a whole number from 1 to %d, got %s", kUploadConcurrencyVariable,
                                   kMaxUploadConcurrency, base::Quote(*value)));
  }
  return n;
}

void UploadInSelectionOrder(const std::vector<std::string>& files, int workers, const UploadOne& work,
                            sdk::terminal::UI& ui, std::ostream& out, const std::string& traceSetting,
                            base::http::Client& shared, const ClientMaker& makeClient,
                            const std::function<void()>& beforePrint) {
  const bool traceOn = TraceOn(traceSetting);
  const size_t count = files.size();
  // How far ahead of the file being printed the workers may go. Without tracing a finished file
  // waiting for its turn holds only its few output lines, so a slow answer does not stall the
  // others at once; with tracing it holds its traced body, so the lead stays at the worker count.
  const size_t lead = static_cast<size_t>(workers) * (traceOn ? 1 : 4);

  std::mutex mu;
  std::condition_variable finished;  // a file's recording arrived
  std::condition_variable room;      // the printed position moved, or the run stops
  size_t next = 0;                   // the next file a worker takes
  size_t printed = 0;                // files printed so far
  bool stopping = false;
  std::vector<std::unique_ptr<Recorded>> done(count);

  auto worker = [&](base::http::Client& client) {
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mu);
        room.wait(lock, [&] { return stopping || next >= count || next < printed + lead; });
        if (stopping || next >= count) return;
        i = next++;
      }
      auto recorded = Record(work, files[i], client, traceOn);
      {
        std::lock_guard<std::mutex> lock(mu);
        done[i] = std::move(recorded);
      }
      finished.notify_all();
    }
  };

  std::vector<std::thread> threads;
  std::vector<std::unique_ptr<base::http::Client>> clients;
  for (int w = 0; w < workers; ++w) {
    base::http::Client* client = &shared;
    if (w > 0 && makeClient) {
      clients.push_back(makeClient());
      client = clients.back().get();
    }
    try {
      threads.emplace_back(worker, std::ref(*client));
    } catch (const std::system_error&) {
      break;  // fewer workers than asked: the ones running share the work
    }
  }
  auto stop = [&] {
    {
      std::lock_guard<std::mutex> lock(mu);
      stopping = true;
    }
    room.notify_all();
    for (auto& t : threads) t.join();
  };

  for (size_t i = 0; i < count; ++i) {
    std::unique_ptr<Recorded> recorded;
    if (threads.empty()) {
      recorded = Record(work, files[i], shared, traceOn);  // no thread could be started
    } else {
      std::unique_lock<std::mutex> lock(mu);
      finished.wait(lock, [&] { return done[i] != nullptr; });
      recorded = std::move(done[i]);
    }
    if (beforePrint && !recorded->events.empty()) beforePrint();
    Replay(recorded->events, ui, out, traceSetting);
    if (recorded->error) {
      // The sequential run would have ended here with this exception; the others stop first.
      stop();
      std::rethrow_exception(recorded->error);
    }
    {
      std::lock_guard<std::mutex> lock(mu);
      printed = i + 1;
    }
    room.notify_all();
  }
  stop();
}

}  // namespace ovra::commands
