// LineSettings: the line's baud rate, parity, data bits and stop bits.
//
// parse() reads the "baud,parity,data,stop" form ("9600,n,8,1"): a standard baud rate, parity
// n/e/o/m/s, 5 to 8 data bits, 1 or 2 stop bits. The three numbers follow one rule: plain decimal
// digits, no sign, no leading zero; spaces around any field are allowed. It throws
// CommError(InvalidSettings) for anything else and returns nothing then. applyTo() writes the settings into a termios structure and
// takes() tells whether a termios read back from a device carries them.
#pragma once

#include <QString>

#include <chrono>
#ifndef _WIN32
#include <termios.h>
#endif

struct LineSettings
{
    enum class Parity { None, Even, Odd, Mark, Space };

    int baud = 9600;
    Parity parity = Parity::None;
    int dataBits = 8;
    int stopBits = 1;

    static LineSettings parse(const QString &text);
    QString toString() const;

    // Bits one character takes on the line: start, data, parity, stop.
    int bitsPerCharacter() const;
    // How long the line needs to send `bytes` characters at these settings.
    std::chrono::microseconds transmitTime(qint64 bytes) const;

#ifndef _WIN32
    void applyTo(termios &t) const;
    bool takenBy(const termios &t) const;
#endif

    friend bool operator==(const LineSettings &, const LineSettings &) = default;
};
