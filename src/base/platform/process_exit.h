// How the program ends itself. Every early end goes through one of the two functions here, so
// what is flushed on the way out is decided in one place.
//
// The places the process may end before its command has run to completion, and why:
//   - plugin/ovra_plugin_run.cpp: a prohibited or missing pipeline variable, not logged in, an
//     unusable OVRA_UPLOAD_CONCURRENCY, OVRA_MAX_RESULT_FILE_BYTES, OVRA_RETRIES, OVRA_RETRY_BUDGET
//     or OVRA_SONAR_WAIT, or no service details: the failure is shown and the run ends with
//     status 1 before any request is made. An error the command parser hands back is logged and
//     ends the run with status 1 (4 for a forced gate that could not get a decision).
//   - plugin/commands/definitions.cpp (through FlagView::Exit and Io::exit): a command that fails
//     shows its help page and ends the run with status 1.
//   - sdk/cli/app.cpp (App::Exit, through Io::exit): help asked for an unknown topic (status 3).
//   - sdk/plugin/plugin_context.cpp: the host configuration or the plug-in's settings cannot be
//     loaded; nothing can be done without them (status 1).
//   - sdk/i18n/tfunc.cpp: a built-in translation catalogue does not load, an internal fault
//     (status 2, ExitProcessNow).
//   - base/terminal_*.cpp: the user interrupts a hidden read; the terminal is put back first
//     (status 2, ExitProcessNow, from the watching thread).
//   - tools/nimbra/main.cpp: the host stand-in's unreadable configuration (status 1).
// Every other run ends in sdk/plugin/plugin_main.cpp (the handshake) or ovra_plugin_run.cpp with
// ExitProcess once the work is done.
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
