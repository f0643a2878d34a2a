// TermiosNative: what a terminal line offers beyond POSIX termios on this system, behind a header
// that brings no system header, so that the termios device and the line rescue
// (termios_device_posix.cpp, line_rescue_posix.cpp) stay plain POSIX.
//
// On Linux (termios_native_linux.cpp) the kernel's termios2 carries the format and the rate, any
// rate included (termios2_linux.h), TIOCGICOUNT gives the error counters, TIOCGEXCL another
// program's exclusive mode and sysfs the class of a character device. On any other POSIX system
// (termios_native_posix.cpp) plain termios carries them and only a rate that has a B-code can be
// written: any other rate leaves the line's rate as it was, so the read-back refuses it. There the
// counters are unknown, no exclusive mode is seen and every character device may be a terminal.
//
// A call that talks to a line and fails returns false (or nothing) with the system's error number
// in errno. restore() is async-signal-safe: the crash handler of line_rescue_posix.cpp calls it.
#pragma once

#include "serial/error_counters.h"
#include "serial/line_settings.h"

#include <cstdint>
#include <optional>

namespace TermiosNative {

// A line's complete settings in the system's own record, its rate included, whatever it is. Held
// by value, so that a crash handler can keep a copy without allocating.
struct Saved
{
    alignas(8) unsigned char record[128]{};
};

bool save(int fd, Saved &saved);
bool restore(int fd, const Saved &saved);

// Writes the character format and the rate of `settings`; every other setting stays as it is.
bool write(int fd, const LineSettings &settings);

// What the line carries after write(): `taken` when it is the format and the very rate of
// `settings`, in both directions; `rate`, the output rate the driver reports (0 when unknown).
struct ReadBack
{
    bool taken = false;
    unsigned rate = 0;
};
std::optional<ReadBack> readBack(int fd, const LineSettings &settings);

// The port's error counters; nothing where the device or the system keeps none (errno ENOTTY or
// EINVAL then) or the call failed.
std::optional<ErrorCounters> counters(int fd);

// Whether another program holds the line in its exclusive mode; false where that cannot be told.
bool heldExclusively(int fd);

// Whether the system allows that the character device `rdev` (a stat's st_rdev) is a terminal:
// it says so, or it does not know the device. Decided without opening anything.
bool mayBeTerminal(std::uint64_t rdev);

} // namespace TermiosNative
