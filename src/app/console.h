// The console the program was started from.
//
// useParentConsole(): on Windows the program is a windowed one, so it has no console of its own;
// started from a console (cmd, PowerShell), its output (--help, --list-ports, messages) goes to
// that console, unless it was redirected to a file or a pipe already. On Linux it does nothing.
//
// closeOnConsoleEnd(): ctrl+C or ctrl+Break in the console the program was started from, the
// console being closed, the user logging off and the system shutting down call `close` on the
// thread of the application's event loop, so that the window closes (and lets go of the port)
// exactly as when its close button is pressed. For the last three the system ends the process
// soon after: the handler waits a few seconds for `close` to have run.
//
// On Windows this is the console control handler; a log-off or shutdown seen through the window
// (WM_QUERYENDSESSION) reaches the program through Qt's session manager, which main() connects
// to the same `close`. On Linux the terminal's signals end the program as usual and the kernel
// closes the port. Call it once, after the application object exists; it never fails.
#pragma once

#include <functional>

void useParentConsole();
void closeOnConsoleEnd(std::function<void()> close);
