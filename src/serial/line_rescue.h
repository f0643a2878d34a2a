// LineRescue: gives every open line its own settings back when the process ends without closing it.
//
// install(), once, early in main() and before any port opens, arms two last resorts:
// - a crash signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): every line open at that moment
//   gets the settings it had before it was opened and DTR dropped, with async-signal-safe calls
//   only; then the process dies of the same signal by its default action, so that a core dump
//   shows the fault as it would have without this;
// - exit() (Qt ends the process that way when the X server goes away): the same, from an atexit
//   handler, before the process is gone.
// The ordinary close comes first and makes both unnecessary; a line closed is no longer known
// here. Nothing reaches a process killed with SIGKILL. install() never fails the program: a step
// the system refuses is left out.
#pragma once

namespace LineRescue {

void install();

} // namespace LineRescue
