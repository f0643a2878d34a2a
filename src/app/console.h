// The console the program was started from (Windows).
//
// useParentConsole(): on Windows the program is a windowed one, so it has no console of its own;
// started from a console (cmd, PowerShell), its output (--help, --list-ports, messages) goes to
// that console, unless it was redirected to a file or a pipe already. Attached to it, the program
// also gets that console's ctrl+C, which StopSignals turns into a stop request. On Linux it does
// nothing: a terminal program's output already goes to its terminal. It never fails.
//
// print(): writes text to stdout or stderr. On Windows a console gets the characters themselves
// (whatever its code page, so Japanese shows wherever the console's font has it), a file or a
// pipe gets UTF-8; on Linux the text goes out in the locale's encoding. Nothing is reported if
// the write fails.
#pragma once

#include <QString>

#include <cstdio>

void useParentConsole();
void print(std::FILE *stream, const QString &text);
