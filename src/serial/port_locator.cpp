/*
 * Lists serial device paths from sysfs: ttyS, then ttyUSB, then ttyACM, each in numeric order. A
 * ttyS is kept only when its type file reads a non-zero number. serialPortPath() picks the Nth
 * path, counted from 1.
 */
#include "serial/port_locator.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <vector>

namespace {

// Numbers of the ttys under class/tty named <prefix><number>, ascending.
std::vector<int> ttyNumbers(const QDir &classDir, const QString &prefix)
{
    std::vector<int> numbers;
    const QStringList names = classDir.entryList({prefix + QLatin1Char('*')}, QDir::AllEntries | QDir::System);
    for (const QString &name : names) {
        bool ok = false;
        const int n = name.mid(prefix.size()).toInt(&ok);
        // A tail that toInt() rejects, or reads as negative, drops the name.
        if (ok && n >= 0)
            numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

bool isRealUart(const QDir &classDir, const QString &name)
{
    QFile type(classDir.filePath(name + QStringLiteral("/type")));
    if (!type.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const int value = type.readAll().trimmed().toInt(&ok);
    // An unreadable file, text that is no number, or 0 all count as no UART.
    return ok && value != 0;
}

} // namespace

QStringList serialPortPaths(const QString &sysRoot, const QString &devRoot)
{
    const QDir classDir(sysRoot + QStringLiteral("/class/tty"));
    QStringList paths;
    for (const char *prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
        const QString p = QString::fromLatin1(prefix);
        for (int n : ttyNumbers(classDir, p)) {
            const QString name = p + QString::number(n);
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
    // Port 0, a negative port or one past the list gives an empty string. With ttyS0 and ttyUSB0
    // listed, port 2 is <devRoot>/ttyUSB0.
    return port >= 1 && port <= paths.size() ? paths[port - 1] : QString();
}
