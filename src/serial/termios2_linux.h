// Termios2: line settings in the Linux kernel's own terms, struct termios2, whose rate is a number,
// so that any rate a driver can make is reachable (BOTHER), not only the standard ones.
//
// apply() writes the character format and the rate into a termios2 and leaves every other flag
// as it was. A standard rate is written as its B-code, exactly as cfsetospeed() writes it; any
// other rate as BOTHER with the number itself. Input runs at the output rate. rateOf() is the
// output rate a termios2 read back from a device carries (the kernel fills c_ospeed for B-codes
// too). takenBy() tells whether settings read back carry the settings exactly: the same format
// and the very rate asked for, so a driver that moved the rate elsewhere has not taken it.
// Nothing here touches a device or fails.
//
// This header brings <asm/termbits.h>, which cannot share a file with <termios.h>: a file uses
// one or the other. Linux only: termios_native_linux.cpp and the Linux tests include it.
#pragma once

#include "serial/line_settings.h"

#include <asm/termbits.h>

namespace Termios2 {

void apply(const LineSettings &settings, termios2 &t);
unsigned rateOf(const termios2 &t);
bool takenBy(const LineSettings &settings, const termios2 &t);

} // namespace Termios2
