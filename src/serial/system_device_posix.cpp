/*
 * On POSIX builds, the system device is a termios device.
 */
#include "serial/system_device.h"

#include "serial/termios_device.h"

std::unique_ptr<SerialDevice> makeSystemDevice()
{
    return std::make_unique<TermiosDevice>();
}
