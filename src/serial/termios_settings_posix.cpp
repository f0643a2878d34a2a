/*
 * Maps line settings onto plain termios flags and B-codes. One table pairs each rate with its
 * B-code where the system defines one; codeFor() and rateOf() look it up in each direction.
 * apply() clears the character-format bits as one mask and sets them anew in a termios the caller
 * has read. takenBy() runs apply() on a copy of a read-back record and compares its format bits
 * and rates with that record.
 */
#include "serial/termios_settings.h"

#include <utility>

namespace {

// The codes POSIX names, and those most systems add where they have them.
constexpr std::pair<unsigned, speed_t> kStandardRates[] = {
    {50, B50},         {75, B75},     {110, B110},   {134, B134},     {150, B150},
    {200, B200},       {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},     {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B921600
    {921600, B921600},
#endif
};

// The B-code of a rate, or B0 when it has none here.
speed_t codeFor(unsigned rate)
{
    for (const auto &[standard, code] : kStandardRates) {
        if (standard == rate)
            return code;
    }
    // B0 stands for no code here, and no rate in the table has it; a rate of 0 also gets B0, so
    // apply() then leaves the rates alone.
    return B0;
}

#ifdef CMSPAR
constexpr tcflag_t kStickParity = CMSPAR;
#else
// Without CMSPAR the mask holds no stick bit, and apply() refuses mark and space parity.
constexpr tcflag_t kStickParity = 0;
#endif
// These are all the c_cflag bits that apply() rewrites; every other bit keeps its value.
constexpr tcflag_t kCharacterFlags = CSIZE | PARENB | PARODD | kStickParity | CSTOPB;

tcflag_t sizeFlag(int dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    // Any data bit count other than 5, 6 or 7 is written as 8.
    default: return CS8;
    }
}

} // namespace

namespace TermiosSettings {

bool apply(const LineSettings &settings, termios &t)
{
    using Parity = LineSettings::Parity;
    const bool stick = settings.parity == Parity::Mark || settings.parity == Parity::Space;
    if (stick && kStickParity == 0)
        return false;
    t.c_cflag &= ~kCharacterFlags;
    t.c_cflag |= sizeFlag(settings.dataBits);
    switch (settings.parity) {
    case Parity::None: break;
    case Parity::Even: t.c_cflag |= PARENB; break;
    case Parity::Odd: t.c_cflag |= PARENB | PARODD; break;
    // Mark parity is odd parity with the stick bit, space parity is even parity with it.
    case Parity::Mark: t.c_cflag |= PARENB | PARODD | kStickParity; break;
    case Parity::Space: t.c_cflag |= PARENB | kStickParity; break;
    }
    if (settings.stopBits == 2)
        t.c_cflag |= CSTOPB;
    const speed_t code = codeFor(unsigned(settings.baud));
    // A rate such as 250000 has no code here, so the rates stay as they were and takenBy() later
    // refuses it, since the old code's rate differs.
    if (code != B0) {
        ::cfsetospeed(&t, code);
        ::cfsetispeed(&t, code);
    }
    return true;
}

unsigned rateOf(speed_t code)
{
    for (const auto &[rate, standard] : kStandardRates) {
        if (standard == code)
            return rate;
    }
    return 0;
}

bool takenBy(const LineSettings &settings, const termios &t)
{
    // A copy, so the format that apply() would write can be compared without touching the record
    // read back.
    termios wanted = t;
    if (!apply(settings, wanted))
        return false;
    const unsigned rate = unsigned(settings.baud);
    const speed_t input = ::cfgetispeed(&t);
    // An input code of B0 means the input runs at the output's rate, so output 9600 with input B0
    // counts as taken for 9600.
    return (t.c_cflag & kCharacterFlags) == (wanted.c_cflag & kCharacterFlags)
        && rateOf(::cfgetospeed(&t)) == rate && (input == B0 || rateOf(input) == rate);
}

} // namespace TermiosSettings
