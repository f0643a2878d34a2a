// LineSettings: the line's baud rate, parity, data bits and stop bits.
//
// parse() reads the "baud,parity,data,stop" form ("115200,n,8,1"): a baud rate from 1 to MaxBaud,
// parity n/e/o/m/s, 5 to 8 data bits, 1 or 2 stop bits. The three numbers follow one rule: plain
// decimal digits, no sign, no leading zero; spaces around any field are allowed. It throws
// CommError(InvalidSettings) for anything else and returns nothing then. Whether a device can run
// at the rate is for its open to find out: a rate the driver does not take is refused there.
// A default-constructed LineSettings is the settings a port opens at unless the person chooses
// others: its member initializers are the one place that default is written, and defaultText()
// gives it as text, for the link, the window, the help and the tooltip.
// Nothing here knows of a platform's serial interface (termios_settings.h maps it for POSIX).
#pragma once

#include <QString>

#include <chrono>

struct LineSettings
{
    enum class Parity { None, Even, Odd, Mark, Space };

    // Above the fastest serial adapters made (12 Mbaud): anything more is a typing mistake.
    static constexpr int MaxBaud = 20'000'000;

    int baud = 9600;
    Parity parity = Parity::None;
    int dataBits = 8;
    int stopBits = 1;

    static LineSettings parse(const QString &text);
    QString toString() const;
    // The default settings as text, in the form parse() reads.
    static QString defaultText() { return LineSettings{}.toString(); }

    // Bits one character takes on the line: start, data, parity, stop.
    int bitsPerCharacter() const;
    // How long the line needs to send `bytes` characters at these settings.
    std::chrono::microseconds transmitTime(qint64 bytes) const;

    friend bool operator==(const LineSettings &, const LineSettings &) = default;
};
