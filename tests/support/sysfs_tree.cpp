/*
 * Builds a fake /sys tree on disk inside the fixture's temporary directory: tty() makes
 * class/tty/<name>, and usbAdapter() builds on it with a numbered USB device directory, its
 * descriptor files and a relative device link.
 */
#include "support/sysfs_tree.h"

#include <QDir>
#include <QFile>

bool SysfsTree::writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    // True only when the whole content was written.
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

bool SysfsTree::tty(const QString &name, const QByteArray &type)
{
    const QString dir = root() + QStringLiteral("/class/tty/") + name;
    if (!QDir().mkpath(dir))
        return false;
    // A null type writes no type file; an empty but non-null one writes an empty file.
    return type.isNull() || writeFile(dir + QStringLiteral("/type"), type);
}

bool SysfsTree::usbAdapter(const QString &name, const Usb &usb)
{
    if (!tty(name))
        return false;
    // devices/usb1/1-<k> is the USB device; its interface 1-<k>:1.0 holds the tty.
    const QString device = QStringLiteral("devices/usb1/1-%1").arg(++m_usbDevices);
    const QString interface = device + QStringLiteral("/1-%1:1.0/%2").arg(m_usbDevices).arg(name);
    if (!QDir().mkpath(root() + QLatin1Char('/') + interface))
        return false;
    const struct
    {
        const char *file;
        const QByteArray &value;
    } files[] = {{"idVendor", usb.vendorId},
                 {"idProduct", usb.productId},
                 {"manufacturer", usb.manufacturer},
                 {"product", usb.product},
                 {"serial", usb.serial}};
    for (const auto &f : files) {
        if (!f.value.isEmpty()
            && !writeFile(root() + QLatin1Char('/') + device + QLatin1Char('/')
                              + QLatin1String(f.file),
                          f.value + '\n'))
            return false;
    }
    // The link sits three levels below the root (class/tty/<name>), so "../../../" climbs back to
    // it.
    return QFile::link(QStringLiteral("../../../") + interface,
                       root() + QStringLiteral("/class/tty/") + name + QStringLiteral("/device"));
}
