// The serial device of the platform this program was built for: a termios device on Linux, a
// Win32 device (plain kernel32 communications calls) on Windows.
//
// Callers that open real lines (the program, the control's default) ask here, so that no caller
// names a platform's device. The device comes closed; what holds when its open fails is the
// device's own contract (serial_device.h).
#pragma once

#include "serial/serial_device.h"

#include <memory>

std::unique_ptr<SerialDevice> makeSystemDevice();
