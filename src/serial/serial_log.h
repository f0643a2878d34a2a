// Logging categories of the serial line, off unless a person switches them on with Qt's usual
// logging rules, e.g. QT_LOGGING_RULES="quillet.serial.*.debug=true":
//   quillet.serial.control  what the control did: opens and closes, bytes read and written in
//                           each pass, events raised and delivered, a line lost;
//   quillet.serial.device   what the device did with the system: settings applied and read back,
//                           refusals, what a close sent or discarded.
// Logging never changes what the line does; with the categories off it costs a flag test.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSerialControl)
Q_DECLARE_LOGGING_CATEGORY(lcSerialDevice)
