// Holding off the signals that end a process from the terminal or a supervisor (interrupt,
// terminate, hang-up) for a short critical section, such as the moments in which a save has a
// temporary file on disk. A signal that arrives meanwhile is delivered when the hold ends.
#pragma once

namespace base::platform {

class SignalHold {
 public:
  // Blocks SIGINT, SIGTERM and SIGHUP for the calling thread. Holds on one thread may overlap and
  // end in any order: the signals stay blocked until the last of them goes, then the thread's
  // earlier mask returns. Other threads keep their own masks: a signal sent to the process during
  // a hold goes to a thread that does not block it when there is one (a worker of a concurrent
  // upload, a name lookup's thread, which may outlive its lookup), and its default action ends
  // the process there. Only the hidden read's interrupt watcher (base/platform/terminal_posix.cpp)
  // starts with these signals blocked.
  //
  // On Windows, where these events reach console control handlers on a thread the system starts,
  // a hold counts for the whole process: Ctrl-C, Ctrl-Break or closing the console while any hold
  // is alive waits in the handler until the last hold goes, then goes on to the next handler (in
  // the end the system's, which ends the process).
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
};

}  // namespace base::platform
