// SysfsTree: a small fake of the parts of /sys that port numbering and port details read.
//
// It lives in a temporary directory removed with it. tty() adds class/tty/<name> (with a type file
// when given one); usbAdapter() adds a USB device with its descriptor strings and links the tty's
// `device` to an interface below it, as the kernel does. Each call returns false when the tree
// could not be written.
#pragma once

#include <QString>
#include <QTemporaryDir>

class SysfsTree
{
public:
    QString root() const { return m_dir.filePath(QStringLiteral("sys")); }
    QString devRoot() const { return m_dir.filePath(QStringLiteral("dev")); }

    bool tty(const QString &name, const QByteArray &type = {});
    struct Usb
    {
        QByteArray vendorId, productId, manufacturer, product, serial; // empty: the file is absent
    };
    bool usbAdapter(const QString &name, const Usb &usb);

private:
    static bool writeFile(const QString &path, const QByteArray &content);

    QTemporaryDir m_dir;
    int m_usbDevices = 0;
};
