// The line settings in a Win32 device control block (DCB), and the check that a DCB read back
// from a port carries them.
//
// applyTo() keeps what the DCB holds beyond the line (its size, the XON/XOFF characters) and
// sets: the rate, parity, data and stop bits; binary mode; parity checking where there is parity,
// with a byte received in error replaced by `errorChar`; DTR on, RTS off, no hardware or software
// flow control, no DSR sensitivity, NUL bytes kept, and transfers not stopped by a line error.
// takenBy() is true only when the port kept every one of these. Pure code, no I/O. Windows only.
#pragma once

#include "serial/line_settings.h"

#include <windows.h>

namespace win32 {

void applyTo(const LineSettings &settings, DCB &dcb, char errorChar);
bool takenBy(const LineSettings &settings, const DCB &dcb);

} // namespace win32
