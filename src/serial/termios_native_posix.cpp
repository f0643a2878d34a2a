// TermiosNative on a POSIX system with nothing beyond termios: standard rates only, no counters,
// no exclusive mode to see, no device classes to ask.
#include "serial/termios_native.h"

#include "serial/eintr_retry.h"

#include "serial/termios_settings.h"

#include <cerrno>
#include <cstring>
#include <termios.h>

static_assert(sizeof(termios) <= sizeof(TermiosNative::Saved::record));

namespace TermiosNative {

bool save(int fd, Saved &saved)
{
    termios t{};
    if (::tcgetattr(fd, &t) < 0)
        return false;
    std::memcpy(saved.record, &t, sizeof t);
    return true;
}

bool restore(int fd, const Saved &saved)
{
    termios t;
    std::memcpy(&t, saved.record, sizeof t);
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

bool write(int fd, const LineSettings &settings)
{
    termios t{};
    if (::tcgetattr(fd, &t) < 0)
        return false;
    // A format this termios cannot say is left out: the read-back refuses it.
    if (!TermiosSettings::apply(settings, t))
        return true;
    return retrying([&] { return ::tcsetattr(fd, TCSANOW, &t); }) == 0;
}

std::optional<ReadBack> readBack(int fd, const LineSettings &settings)
{
    termios t{};
    if (::tcgetattr(fd, &t) < 0)
        return std::nullopt;
    return ReadBack{TermiosSettings::takenBy(settings, t),
                    TermiosSettings::rateOf(::cfgetospeed(&t))};
}

std::optional<ErrorCounters> counters(int)
{
    errno = ENOTTY;
    return std::nullopt;
}

bool heldExclusively(int)
{
    return false;
}

bool mayBeTerminal(std::uint64_t)
{
    return true;
}

} // namespace TermiosNative
