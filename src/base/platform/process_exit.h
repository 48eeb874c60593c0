// How the program ends itself. Every early end goes through one of the two functions here, so
// what is flushed on the way out is decided in one place.
//
// The places where the SDK itself ends the process before a command has run to completion, and
// why:
//   - sdk/plugin/plugin_context.cpp: the host configuration or the plug-in's settings cannot be
//     loaded; nothing can be done without them (status 1).
//   - sdk/cli/app.cpp (App::Exit, through Io::exit): help asked for an unknown topic (status 3);
//     FlagView::Exit, when a plug-in's command calls it.
//   - sdk/i18n/tfunc.cpp: a built-in translation catalogue does not load, an internal fault
//     (status 2, ExitProcessNow).
//   - the terminal's hidden read: the user interrupts it; the terminal is put back first
//     (status 2, ExitProcessNow, from the watching thread).
// Every other run ends in sdk/plugin/plugin_main.cpp (Main, after the handshake or a Run that
// returned) or where the plug-in calls sdk::plugin::Exit or ExitProcess itself.
#pragma once

namespace base {

// Flushes standard output and standard error (C++ streams and every C stream), then exits with
// `status`, running exit handlers and static destructors. From the main flow only.
[[noreturn]] void ExitProcess(int status);

// What ExitProcess calls, once, after flushing the standard streams and before exiting: it is
// given the status and returns the one to exit with. The run driver writes the run's report this
// way, whichever of the places above ends the run. Null: none. ExitProcessNow never calls it.
using ExitHook = int (*)(int status);
void SetExitHook(ExitHook hook);

// Flushes the C streams standard output and standard error, then ends the process at once with
// `status`: no exit handlers, no destructors, no C++ stream flush. For ends that happen under the
// feet of other code (a watching thread) or when the program's own state cannot be trusted.
[[noreturn]] void ExitProcessNow(int status);

}  // namespace base
