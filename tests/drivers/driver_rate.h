// The rate a line runs at, as its driver reports it: the kernel's termios2 read through a
// descriptor of the device (TCGETS2), where the rate is a number rather than one of the standard
// codes. Kept in a file of its own: the kernel's termios2 header does not go with <termios.h>.
#pragma once

struct DriverRate
{
    bool read = false;     // false: the settings could not be read
    unsigned rate = 0;     // the output rate
    bool standard = false; // the driver holds it as a standard code (else BOTHER, the number)
};

DriverRate driverRate(int fd);
