/*
 * Fills DriverRate from one TCGETS2 call; a failed ioctl returns the defaults.
 */
#include "driver_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

DriverRate driverRate(int fd)
{
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0)
        return {};
    return {true, t.c_ospeed, (t.c_cflag & CBAUD) != BOTHER};
}
