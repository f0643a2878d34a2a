// Port numbering on Windows: port N is COMN, as the system numbers its ports. The list of ports
// is the one the drivers publish under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (one value a port, its
// data the port's name), in the order of their numbers; nothing is opened.
#include "serial/port_locator.h"

#include <QRegularExpression>

#include <algorithm>
#include <windows.h>

namespace {

// The number of "COMn" (any case, no leading zero), or 0.
int comNumber(const QString &name)
{
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,3})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

} // namespace

QStringList serialPortPaths(const QString &, const QString &)
{
    QList<int> numbers;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                        &key)
        == ERROR_SUCCESS) {
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            DWORD nameSize = DWORD(std::size(name));
            wchar_t data[64] = {};
            DWORD dataSize = sizeof data - sizeof(wchar_t); // room for a terminating zero
            DWORD type = 0;
            const LONG r = ::RegEnumValueW(key, i, name, &nameSize, nullptr, &type,
                                           reinterpret_cast<BYTE *>(data), &dataSize);
            if (r == ERROR_NO_MORE_ITEMS)
                break;
            if (r != ERROR_SUCCESS || type != REG_SZ)
                continue;
            if (const int n = comNumber(QString::fromWCharArray(data).trimmed());
                n && !numbers.contains(n))
                numbers << n;
        }
        ::RegCloseKey(key);
    }
    std::sort(numbers.begin(), numbers.end());
    QStringList paths;
    for (const int n : numbers)
        paths << QStringLiteral("COM%1").arg(n);
    return paths;
}

QString serialPortPath(int port, const QString &, const QString &)
{
    return port >= 1 ? QStringLiteral("COM%1").arg(port) : QString();
}

int serialPortNumber(const QString &path, int position)
{
    const int n = comNumber(path.startsWith(QLatin1String("\\\\.\\")) ? path.mid(4) : path);
    return n ? n : position;
}
