// Port details: what sysfs says of the tty behind a device path, for people choosing a port.
//
// The path may be a link (/dev/serial/by-id/...): it is followed to the tty's own name, which is
// looked up under <sysRoot>/class/tty. A built-in UART reports its type (class/tty/<name>/type);
// a USB adapter or CDC-ACM device its vendor and product ids, maker, product and serial number,
// read from the USB device above the tty. Nothing is opened but sysfs files; what sysfs does not
// say stays empty (kind Unknown when nothing is known). Control characters in the strings a device
// reports of itself are shown as '?', so one detail never spans lines or fields.
#pragma once

#include <QString>

struct PortDetails
{
    enum class Kind { Unknown, Uart, Usb };
    Kind kind = Kind::Unknown;
    QString name;     // the tty's name, such as ttyUSB0
    QString uartType; // with Uart: "16550A", or "type N" for a type without a name here
    QString vendorId, productId, manufacturer, product, serial; // with Usb
    QString
        friendlyName; // on Windows: the name Device Manager shows, such as "USB Serial Port (COM3)"

    // "maker product", whichever of the two is known.
    QString makerAndProduct() const;
};

PortDetails portDetails(const QString &devicePath, const QString &sysRoot = QStringLiteral("/sys"));
