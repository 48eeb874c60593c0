// How the program ends itself. Every early end goes through one of the two functions here, so
// what is flushed on the way out is decided in one place.
//
// The places the process may end, early or at the end of its run, are listed with their reasons in
// scripts/check-process-exits, which the tests run against the sources
// (SourceRules.ProcessEndsOnlyInTheListedPlaces): a new place that ends the process, or a listed
// one that no longer does, fails there until the list says why.
#pragma once

namespace base::platform {

// Flushes standard output and standard error (C++ streams and every C stream), then exits with
// `status`, running exit handlers and static destructors. From the main flow only.
[[noreturn]] void ExitProcess(int status);

// What ExitProcess calls, once, after flushing the standard streams and before exiting: it is
// given the status and returns the one to exit with. The run driver writes the run's report this
// way, whichever of those places ends the run. Null: none. ExitProcessNow never calls it.
using ExitHook = int (*)(int status);
void SetExitHook(ExitHook hook);

// Flushes the C streams standard output and standard error, then ends the process at once with
// `status`: no exit handlers, no destructors, no C++ stream flush. For ends that happen under the
// feet of other code (a watching thread) or when the program's own state cannot be trusted.
[[noreturn]] void ExitProcessNow(int status);

}  // namespace base::platform

// Plug-ins built on the SDK's first headers name these in `base`; those names stay valid.
namespace base {
using platform::ExitHook;
using platform::ExitProcess;
using platform::ExitProcessNow;
using platform::SetExitHook;
}  // namespace base
