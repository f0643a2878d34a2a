/*
 * On Windows builds, the system device is a Win32 device.
 */
#include "serial/system_device.h"

#include "serial/win32_device.h"

std::unique_ptr<SerialDevice> makeSystemDevice()
{
    return std::make_unique<Win32Device>();
}
