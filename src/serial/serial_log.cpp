/*
 * Defines both serial logging categories, with debug messages off by default.
 */
#include "serial/serial_log.h"

Q_LOGGING_CATEGORY(lcSerialControl, "quillet.serial.control", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSerialDevice, "quillet.serial.device", QtInfoMsg)
