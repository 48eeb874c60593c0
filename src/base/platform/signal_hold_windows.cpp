// Windows has no signal masks: Ctrl-C, Ctrl-Break and closing the console window reach control
// handlers, which the system runs on a thread of its own while the program goes on. The hold is a
// handler that makes that thread wait until no hold is left, then hands the event on (to the
// system's handler, which ends the process), so the event still takes effect, only afterwards.
// Holds are counted for the whole process: one on any thread holds the event off.
#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "base/platform/signal_hold.h"

namespace base::platform {
namespace {

std::mutex& Mutex() {
  static std::mutex m;
  return m;
}
std::condition_variable& Released() {
  static std::condition_variable cv;
  return cv;
}
int holds = 0;
bool installed = false;

BOOL WINAPI WaitForHolds(DWORD) {
  std::unique_lock lock(Mutex());
  Released().wait(lock, [] { return holds == 0; });
  return FALSE;  // the next handler, in the end the system's, deals with the event now
}

}  // namespace

SignalHold::SignalHold() {
  std::lock_guard lock(Mutex());
  // Installed once, at the first hold, and kept: without a hold it passes every event on at once.
  if (!installed) installed = ::SetConsoleCtrlHandler(WaitForHolds, TRUE) != 0;
  ++holds;
}

SignalHold::~SignalHold() {
  {
    std::lock_guard lock(Mutex());
    --holds;
  }
  Released().notify_all();
}

}  // namespace base::platform
