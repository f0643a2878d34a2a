// TermiosSettings: line settings in plain POSIX termios terms, for a system that has no termios of
// its own beyond them (termios_native_posix.cpp; Linux writes them through termios2_linux.h).
//
// apply() writes the character format into a termios and, where the rate has a B-code on this
// system, that code as both the output and the input rate (cfsetospeed, cfsetispeed); a rate
// without one leaves the rates as they were. It returns false, with `t` as it was, when this
// system's termios cannot say the format (mark or space parity without CMSPAR). rateOf() is the
// rate a B-code stands for (0 for none). takenBy() tells whether settings read back carry the
// format and the very rate asked for, the input at the output's rate or at the same one. Nothing
// here touches a device.
#pragma once

#include "serial/line_settings.h"

#include <termios.h>

namespace TermiosSettings {

bool apply(const LineSettings &settings, termios &t);
unsigned rateOf(speed_t code);
bool takenBy(const LineSettings &settings, const termios &t);

} // namespace TermiosSettings
