/*
 * Translates LineSettings to and from the Linux termios2 control flags and rate fields. A fixed
 * table pairs each standard rate with its B-code; codeFor() and rateFor() search it in each
 * direction, with BOTHER standing for any rate outside it. apply() clears the format bits and both
 * rate codes in c_cflag and writes the new ones. takenBy() applies the wanted settings to a copy
 * and compares its format bits, and the rates, with what a device reported.
 */
#include "serial/termios2_linux.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<unsigned, tcflag_t>, 30> kStandardRates{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

// The B-code of a standard rate, or BOTHER.
tcflag_t codeFor(unsigned rate)
{
    for (const auto &[standard, code] : kStandardRates) {
        if (standard == rate)
            return code;
    }
    // A rate not in the table, e.g. 250000, goes as BOTHER, and the number itself travels in
    // c_ospeed and c_ispeed.
    return BOTHER;
}

// The rate a code stands for; `number` with BOTHER.
unsigned rateFor(tcflag_t code, unsigned number)
{
    if (code == BOTHER)
        return number;
    for (const auto &[rate, standard] : kStandardRates) {
        if (standard == code)
            return rate;
    }
    // A code that is neither BOTHER nor in the table gives 0, so takenBy() rejects it unless 0 was
    // asked for.
    return 0;
}

constexpr tcflag_t kCharacterFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
// The output rate's code and, above it, the input rate's (zero: as the output).
constexpr tcflag_t kRateFlags = CBAUD | (CBAUD << IBSHIFT);

tcflag_t sizeFlag(int dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    // Any value other than 5, 6 or 7 gives eight data bits.
    default: return CS8;
    }
}

} // namespace

namespace Termios2 {

void apply(const LineSettings &settings, termios2 &t)
{
    // Clearing both rate codes leaves the input code at zero, so input runs at the output rate.
    t.c_cflag &= ~(kCharacterFlags | kRateFlags);
    t.c_cflag |= sizeFlag(settings.dataBits);
    switch (settings.parity) {
    case LineSettings::Parity::None: break;
    case LineSettings::Parity::Even: t.c_cflag |= PARENB; break;
    case LineSettings::Parity::Odd: t.c_cflag |= PARENB | PARODD; break;
    case LineSettings::Parity::Mark: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case LineSettings::Parity::Space: t.c_cflag |= PARENB | CMSPAR; break;
    }
    if (settings.stopBits == 2)
        t.c_cflag |= CSTOPB;
    const unsigned rate = unsigned(settings.baud);
    t.c_cflag |= codeFor(rate);
    t.c_ospeed = rate;
    t.c_ispeed = rate;
}

unsigned rateOf(const termios2 &t)
{
    return rateFor(t.c_cflag & CBAUD, t.c_ospeed);
}

bool takenBy(const LineSettings &settings, const termios2 &t)
{
    termios2 wanted = t;
    apply(settings, wanted);
    const unsigned rate = unsigned(settings.baud);
    // The input code sits IBSHIFT bits above the output code; B0 there means input follows output,
    // otherwise its rate must match too. E.g. asked 9600, read back output B9600 and input B0:
    // taken.
    const tcflag_t inputCode = (t.c_cflag >> IBSHIFT) & CBAUD;
    return (t.c_cflag & kCharacterFlags) == (wanted.c_cflag & kCharacterFlags) && rateOf(t) == rate
        && (inputCode == B0 || rateFor(inputCode, t.c_ispeed) == rate);
}

} // namespace Termios2
