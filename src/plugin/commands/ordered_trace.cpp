#include "plugin/commands/ordered_trace.h"

#include <utility>

namespace ovra::commands {

void OrderedTrace::Release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    if (!open_) WriteKept();  // an entry still being written goes out at its next piece or end
  }
  turn_.notify_all();
}

void OrderedTrace::Drop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    dropped_ = true;
    kept_.clear();
    kept_.shrink_to_fit();
  }
  turn_.notify_all();
}

void OrderedTrace::Print(const std::vector<base::Arg>& values) { Add({Entry::Kind::Print, {}, values}); }

void OrderedTrace::Printf(std::string_view format, const std::vector<base::Arg>& values) {
  Add({Entry::Kind::Printf, std::string(format), values});
}

void OrderedTrace::Println(const std::vector<base::Arg>& values) { Add({Entry::Kind::Println, {}, values}); }

void OrderedTrace::BeginEntry() {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (dropped_) return;
  if (released_) {
    through_ = true;
    Target().BeginEntry();
    return;
  }
  open_ = true;
  kept_.push_back({Entry::Kind::Pieces, {}, {}});
}

void OrderedTrace::WritePiece(std::string_view piece) {
  if (!enabled_) return;
  std::unique_lock<std::mutex> lock(mu_);
  if (!through_ && !released_ && keptPieces_ + piece.size() > keepAtMost_) {
    turn_.wait(lock, [&] { return released_ || dropped_; });
  }
  if (dropped_) return;
  if (!through_ && released_) GoThrough();
  if (through_) {
    Target().WritePiece(piece);
  } else {
    kept_.back().text.append(piece);
    keptPieces_ += piece.size();
  }
}

void OrderedTrace::EndEntry() {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (dropped_) return;
  if (through_) {
    through_ = false;
    Target().EndEntry();
    return;
  }
  open_ = false;
  if (released_) WriteKept();
}

void OrderedTrace::Add(Entry entry) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (dropped_) return;
  if (released_) {
    Write(entry);
  } else {
    kept_.push_back(std::move(entry));
  }
}

void OrderedTrace::WriteKept() {
  for (const Entry& e : kept_) Write(e);
  kept_.clear();
  kept_.shrink_to_fit();
  keptPieces_ = 0;
}

// The turn came while an entry was being kept: the entries before it go out, then its pieces so
// far open the entry at the target, and its further pieces follow them there. The bytes are those
// of the entry written whole.
void OrderedTrace::GoThrough() {
  Entry open = std::move(kept_.back());
  kept_.pop_back();
  WriteKept();
  sdk::trace::Printer& to = Target();
  to.BeginEntry();
  to.WritePiece(open.text);
  open_ = false;
  through_ = true;
}

void OrderedTrace::Write(const Entry& e) {
  sdk::trace::Printer& to = Target();
  switch (e.kind) {
    case Entry::Kind::Print: to.Print(e.args); break;
    case Entry::Kind::Printf: to.Printf(e.text, e.args); break;
    case Entry::Kind::Println: to.Println(e.args); break;
    case Entry::Kind::Pieces:
      to.BeginEntry();
      to.WritePiece(e.text);
      to.EndEntry();
      break;
  }
}

sdk::trace::Printer& OrderedTrace::Target() {
  if (!target_) target_ = sdk::trace::NewLogger(setting_);
  return *target_;
}

}  // namespace ovra::commands
