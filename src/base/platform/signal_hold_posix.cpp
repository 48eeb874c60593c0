#include <pthread.h>

#include <csignal>

#include "base/platform/signal_hold.h"

namespace base::platform {
namespace {

thread_local int holds = 0;
thread_local sigset_t before;

}  // namespace

SignalHold::SignalHold() {
  if (holds++ > 0) return;
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &held, &before);
}

SignalHold::~SignalHold() {
  // Restoring the earlier mask delivers what arrived meanwhile.
  if (--holds == 0) pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace base::platform
