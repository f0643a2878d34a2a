// TermiosNative on Linux: the kernel's termios2 (any rate), TIOCGICOUNT, TIOCGEXCL and sysfs.
#include "serial/termios_native.h"

#include "serial/eintr_retry.h"

#include "serial/termios2_linux.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// The Saved record carries the kernel's termios2 as raw bytes, and this check keeps the memcpy
// calls in save() and restore() within its 128 bytes.
static_assert(sizeof(termios2) <= sizeof(TermiosNative::Saved::record));

namespace TermiosNative {

bool save(int fd, Saved &saved)
{
    termios2 t{};
    // TCGETS2 reads the whole termios2, so a later restore() gives back every field, the rate
    // included.
    if (::ioctl(fd, TCGETS2, &t) < 0)
        return false;
    std::memcpy(saved.record, &t, sizeof t);
    return true;
}

bool restore(int fd, const Saved &saved)
{
    termios2 t;
    std::memcpy(&t, saved.record, sizeof t);
    // One ioctl and no retry: a crash handler calls this, so it only copies the record and sets it
    // back.
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

bool write(int fd, const LineSettings &settings)
{
    termios2 t{};
    // The current settings are read first, so Termios2::apply changes only the format and the rate
    // and the rest of the line stays as it was.
    if (::ioctl(fd, TCGETS2, &t) < 0)
        return false;
    Termios2::apply(settings, t);
    return retrying([&] { return ::ioctl(fd, TCSETS2, &t); }) == 0;
}

std::optional<ReadBack> readBack(int fd, const LineSettings &settings)
{
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) < 0)
        return std::nullopt;
    return ReadBack{Termios2::takenBy(settings, t), Termios2::rateOf(t)};
}

std::optional<ErrorCounters> counters(int fd)
{
    serial_icounter_struct c{};
    if (::ioctl(fd, TIOCGICOUNT, &c) < 0)
        return std::nullopt;
    return ErrorCounters{std::uint32_t(c.frame), std::uint32_t(c.parity), std::uint32_t(c.brk),
                         std::uint32_t(c.overrun), std::uint32_t(c.buf_overrun)};
}

bool heldExclusively(int fd)
{
    int exclusive = 0;
    // The line counts as held only when the ioctl succeeds and reports nonzero; a failing ioctl
    // counts as not held.
    return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive;
}

bool mayBeTerminal(std::uint64_t rdev)
{
    // For major 4 and minor 64 this gives /sys/dev/char/4:64/subsystem.
    const QByteArray link = "/sys/dev/char/" + QByteArray::number(major(rdev)) + ':'
        + QByteArray::number(minor(rdev)) + "/subsystem";
    char target[256];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    // readlink does not end its result with a zero, so one byte is kept for it; with no link or an
    // error, the device is unknown and so may be a terminal.
    if (n <= 0)
        return true;
    target[n] = 0;
    const char *slash = std::strrchr(target, '/');
    // Only the last component counts: a target ending in class/tty gives "tty" and so true.
    return std::strcmp(slash ? slash + 1 : target, "tty") == 0;
}

} // namespace TermiosNative
