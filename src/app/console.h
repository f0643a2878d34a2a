// The console the program was started from (Windows).
//
// useParentConsole(): on Windows the program is a windowed one, so it has no console of its own;
// started from a console (cmd, PowerShell), its output (--help, --list-ports, messages) goes to
// that console, unless it was redirected to a file or a pipe already. Attached to it, the program
// also gets that console's ctrl+C, which StopSignals turns into a stop request. On Linux it does
// nothing: a terminal program's output already goes to its terminal. It never fails.
#pragma once

void useParentConsole();
