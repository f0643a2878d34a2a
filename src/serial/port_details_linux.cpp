/*
 * Resolves the device path to its tty name and reads sysfs under class/tty/<name>. A non-empty
 * type file makes the port a UART; otherwise the device link is walked upward to the first
 * directory with idVendor, which gives the USB fields. readDetail() bounds and masks each string,
 * and uartTypeName() names the kernel's port type numbers.
 */
#include "serial/port_details.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <linux/serial_core.h>

namespace {

QString readDetail(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 256 bytes; C0 controls, DEL and 0x80–0x9F become '?'.
    QString text = QString::fromUtf8(f.read(256)).trimmed();
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f
            || (c.unicode() >= 0x80 && c.unicode() < 0xa0))
            c = QLatin1Char('?');
    }
    return text;
}

QString uartTypeName(const QString &type)
{
    bool ok = false;
    const int n = type.toInt(&ok);
    // Text that is no number goes to default as -1 and shows as "type <text>".
    switch (ok ? n : -1) {
    case PORT_8250: return QStringLiteral("8250");
    case PORT_16450: return QStringLiteral("16450");
    case PORT_16550: return QStringLiteral("16550");
    case PORT_16550A: return QStringLiteral("16550A");
    case PORT_CIRRUS: return QStringLiteral("Cirrus");
    case PORT_16650: return QStringLiteral("16650");
    case PORT_16650V2: return QStringLiteral("16650V2");
    case PORT_16750: return QStringLiteral("16750");
    case PORT_STARTECH: return QStringLiteral("Startech");
    case PORT_16C950: return QStringLiteral("16C950");
    case PORT_16654: return QStringLiteral("16654");
    case PORT_16850: return QStringLiteral("16850");
    case PORT_RSA: return QStringLiteral("RSA");
    case PORT_NS16550A: return QStringLiteral("NS16550A");
    default: return QStringLiteral("type %1").arg(type);
    }
}

} // namespace

PortDetails portDetails(const QString &devicePath, const QString &sysRoot)
{
    PortDetails details;
    const QString target = QFileInfo(devicePath).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not resolve; the given path's own file
    // name is used then.
    details.name = QFileInfo(target.isEmpty() ? devicePath : target).fileName();
    const QString tty = sysRoot + QStringLiteral("/class/tty/") + details.name;
    // With no such tty, kind stays Unknown and only the name is set.
    if (details.name.isEmpty() || !QFileInfo(tty).isDir())
        return details;

    // Any non-empty type, "0" included, makes the port a UART and ends the lookup.
    if (const QString type = readDetail(tty + QStringLiteral("/type")); !type.isEmpty()) {
        details.kind = PortDetails::Kind::Uart;
        details.uartType = uartTypeName(type);
        return details;
    }
    // The USB device is the nearest directory above the tty's device that has a vendor id.
    const QString top = QFileInfo(sysRoot).canonicalFilePath();
    QString dir = QFileInfo(tty + QStringLiteral("/device")).canonicalFilePath();
    // Each step goes one directory up. Leaving the canonical sysfs root, or reaching an empty
    // path, stops the walk with kind Unknown.
    while (!dir.isEmpty() && dir.startsWith(top + QLatin1Char('/'))) {
        if (QFileInfo::exists(dir + QStringLiteral("/idVendor"))) {
            details.kind = PortDetails::Kind::Usb;
            details.vendorId = readDetail(dir + QStringLiteral("/idVendor"));
            details.productId = readDetail(dir + QStringLiteral("/idProduct"));
            details.manufacturer = readDetail(dir + QStringLiteral("/manufacturer"));
            details.product = readDetail(dir + QStringLiteral("/product"));
            details.serial = readDetail(dir + QStringLiteral("/serial"));
            break;
        }
        dir = QFileInfo(dir).path();
    }
    return details;
}
