/*
 * Gives the numbering of port_locator.h, kept on the kernel's own names. kernelNumber() accepts
 * <prefix><digits> without a leading zero, ttyNames() orders names numerically by length then
 * text, and each path appends the listed name unchanged. isRealUart() judges the type file's
 * digits without converting them, and serialPortNumber() returns the position itself.
 */
#include "serial/port_locator.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

// The decimal part of `name` if it is <prefix><digits> as the kernel writes it, else empty.
QStringView kernelNumber(QStringView name, QStringView prefix)
{
    // The prefix alone, such as "ttyS", has no number and is dropped.
    if (!name.startsWith(prefix) || name.size() == prefix.size())
        return {};
    const QStringView digits = name.mid(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return {};
    // A lone "0" is one digit and is kept, so ttyS0 counts.
    if (digits.size() > 1 && digits.front() == u'0')
        return {};
    return digits;
}

// The ttys under class/tty named <prefix><number>, in numeric order.
QStringList ttyNames(const QDir &classDir, const QString &prefix)
{
    QStringList names;
    for (const QString &name :
         classDir.entryList({prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::System)) {
        if (!kernelNumber(name, prefix).isEmpty())
            names << name;
    }
    // Without leading zeros, a shorter number is a smaller one.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        // ttyS9 sorts before ttyS10 because 5 characters are fewer than 6. Names of equal length
        // compare as text, where digit order is numeric order.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

bool isRealUart(const QDir &classDir, const QString &name)
{
    QFile type(classDir.filePath(name + QStringLiteral("/type")));
    if (!type.open(QIODevice::ReadOnly))
        return false;
    // Reads at most 32 bytes; a sign or any other non-digit makes the result false.
    const QByteArray value = type.read(32).trimmed();
    if (value.isEmpty()
        || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // Any non-zero digit means a non-zero type, so "000" is false and a long string cannot
    // overflow.
    return std::any_of(value.begin(), value.end(), [](char c) { return c != '0'; });
}

} // namespace

QStringList serialPortPaths(const QString &sysRoot, const QString &devRoot)
{
    const QDir classDir(sysRoot + QStringLiteral("/class/tty"));
    QStringList paths;
    for (const char *prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
        const QString p = QString::fromLatin1(prefix);
        for (const QString &name : ttyNames(classDir, p)) {
            if (p == QLatin1String("ttyS") && !isRealUart(classDir, name))
                continue;
            paths << devRoot + QLatin1Char('/') + name;
        }
    }
    return paths;
}

QString serialPortPath(int port, const QString &sysRoot, const QString &devRoot)
{
    const QStringList paths = serialPortPaths(sysRoot, devRoot);
    return port >= 1 && port <= paths.size() ? paths[port - 1] : QString();
}

int serialPortNumber(const QString &, int position)
{
    return position;
}
